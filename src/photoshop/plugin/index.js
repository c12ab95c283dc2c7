// KelvoPS bridge plug-in (minimal until the full panel lands).
const BRIDGE_ADDRESS = "@@KELVOPS_BRIDGE_ADDRESS@@";
