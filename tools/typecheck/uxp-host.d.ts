// What Photoshop's UXP host gives a panel script that the published type
// definitions (@types/photoshop, @adobe/cc-ext-uxp-types) do not declare.
// Kept deliberately small: only what the plug-in uses, so a misspelt name
// still fails the check.

declare function require(name: "photoshop"): typeof import("photoshop");
declare function require(name: "uxp"): typeof import("uxp");

interface Console {
  log(...data: any[]): void;
  error(...data: any[]): void;
  warn(...data: any[]): void;
}
declare var console: Console;

declare function setTimeout(handler: (...args: any[]) => void, timeout?: number, ...args: any[]): number;
declare function clearTimeout(id: number | undefined): void;

interface UxpWebSocketMessageEvent {
  readonly data: any;
}
interface UxpWebSocketCloseEvent {
  readonly code: number;
  readonly reason: string;
  readonly wasClean: boolean;
}
interface UxpWebSocketErrorEvent {
  readonly message?: string;
}
/** The host's WebSocket client has browser-style event handlers; the published class lacks them. */
interface WebSocket {
  onopen: ((event: any) => void) | null;
  onmessage: ((event: UxpWebSocketMessageEvent) => void) | null;
  onclose: ((event: UxpWebSocketCloseEvent) => void) | null;
  onerror: ((event: UxpWebSocketErrorEvent) => void) | null;
}

declare module "uxp" {
  namespace storage {
    /** The local file system provider (documented, missing from the published definitions). */
    const localFileSystem: FileSystemProvider;
  }
}

/** The few panel elements the script touches. */
interface UxpPanelElement {
  id: string;
  className: string;
  textContent: string | null;
  scrollTop: number;
  readonly scrollHeight: number;
}
interface UxpPanelDocument {
  getElementById(id: string): UxpPanelElement | null;
}
declare var document: UxpPanelDocument;

/** Set only by the KelvoPS test host to shorten the reconnect delay. */
declare var __kelvopsReconnectDelayMs: number | undefined;
