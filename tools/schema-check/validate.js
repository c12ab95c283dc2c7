#!/usr/bin/env node
// Validates JSON instances against one named schema of the OpenAI API
// description kept in the shared fixtures (openai/openapi-subset.json).
//
//   node validate.js --schema NAME [--strict] [--many] [--openapi FILE] [INSTANCE_FILE|-]
//
// The instance is read from INSTANCE_FILE or standard input. With --many the
// input is a JSON array and every element is validated on its own.
// Exit status: 0 all valid, 1 some instance invalid (errors on stdout),
// 2 bad usage or unreadable schema/instance (message on stderr).
//
// Strict mode rejects members a schema does not declare. The API description
// builds objects from allOf parts, so "additionalProperties: false" on each
// part would reject the members of its siblings; instead every schema is
// emitted twice: an "open" form used where it is one part of a composition
// and a "strict" form (the open form plus unevaluatedProperties: false) used
// everywhere else. Free-form objects get additionalProperties: true so they
// stay free-form under a strict parent. OpenAPI 3.0 `nullable` becomes a type
// union, as JSON Schema 2020-12 has no such keyword.
'use strict';

const fs = require('fs');
const path = require('path');
const Ajv2020 = require('ajv/dist/2020').default;

function usage(message) {
  process.stderr.write(`schema-check: ${message}\n`);
  process.stderr.write('usage: validate.js --schema NAME [--strict] [--many] [--openapi FILE] [INSTANCE_FILE|-]\n');
  process.exit(2);
}

function parseArguments(argv) {
  const options = { schema: null, strict: false, many: false, openapi: null, input: '-' };
  for (let i = 0; i < argv.length; ++i) {
    const arg = argv[i];
    if (arg === '--schema') options.schema = argv[++i];
    else if (arg === '--strict') options.strict = true;
    else if (arg === '--many') options.many = true;
    else if (arg === '--openapi') options.openapi = argv[++i];
    else if (arg.startsWith('--')) usage(`unknown option ${arg}`);
    else options.input = arg;
  }
  if (!options.schema) usage('missing --schema');
  if (!options.openapi) {
    options.openapi = path.join(__dirname, '..', '..', 'tests', 'data', 'openai', 'openapi-subset.json');
  }
  return options;
}

const COMPONENT_PREFIX = '#/components/schemas/';
const openRef = (name) => `#/$defs/open~${name}`;
const strictRef = (name) => `#/$defs/strict~${name}`;

const COMPOSITIONS = ['allOf', 'anyOf', 'oneOf'];
const SUBSCHEMA_MAPS = ['properties', 'patternProperties', '$defs', 'definitions', 'dependentSchemas'];
const SUBSCHEMAS = ['items', 'additionalProperties', 'contains', 'propertyNames', 'not',
  'unevaluatedItems', 'additionalItems'];

function declaresMembers(node) {
  return 'properties' in node || 'patternProperties' in node || 'additionalProperties' in node
    || '$ref' in node || COMPOSITIONS.some((k) => k in node)
    || 'if' in node || 'unevaluatedProperties' in node;
}

// `strict` says whether this node validates a whole object on its own
// (so unknown members are errors) or is one part of a composition.
function transform(node, strict, closeObjects) {
  if (Array.isArray(node)) return node.map((n) => transform(n, strict, closeObjects));
  if (node === null || typeof node !== 'object') return node;

  const out = {};
  for (const [key, value] of Object.entries(node)) {
    if (key === 'nullable' || key === 'discriminator' || key.startsWith('x-')) continue;
    if (key === '$ref' && typeof value === 'string' && value.startsWith(COMPONENT_PREFIX)) {
      const name = value.slice(COMPONENT_PREFIX.length);
      out.$ref = strict && closeObjects ? strictRef(name) : openRef(name);
    } else if (COMPOSITIONS.includes(key) && Array.isArray(value)) {
      out[key] = value.map((n) => transform(n, false, closeObjects));
    } else if ((key === 'if' || key === 'then' || key === 'else')) {
      out[key] = transform(value, false, closeObjects);
    } else if (SUBSCHEMA_MAPS.includes(key) && value && typeof value === 'object') {
      out[key] = Object.fromEntries(Object.entries(value)
        .map(([k, v]) => [k, transform(v, true, closeObjects)]));
    } else if (SUBSCHEMAS.includes(key) && value && typeof value === 'object') {
      out[key] = transform(value, true, closeObjects);
    } else if (key === 'prefixItems' && Array.isArray(value)) {
      out[key] = value.map((n) => transform(n, true, closeObjects));
    } else {
      out[key] = value;
    }
  }

  if (!declaresMembers(node)) {
    // A free-form object (or any value): keep it open under a strict parent.
    out.additionalProperties = true;
  }
  if (strict && closeObjects && !('$ref' in out && Object.keys(out).length === 1)
      && !('additionalProperties' in node)) {
    out.unevaluatedProperties = false;
  }

  if (node.nullable === true) {
    if (typeof out.type === 'string') out.type = [out.type, 'null'];
    else if (Array.isArray(out.type) && !out.type.includes('null')) out.type = [...out.type, 'null'];
    if (Array.isArray(out.enum) && !out.enum.includes(null)) out.enum = [...out.enum, null];
    if (out.type === undefined) {
      // No type to widen (a $ref or a composition): accept null beside it.
      return { anyOf: [out, { type: 'null' }] };
    }
  }
  return out;
}

function buildDocument(openapi, closeObjects) {
  const schemas = (openapi.components && openapi.components.schemas) || {};
  const defs = {};
  for (const [name, schema] of Object.entries(schemas)) {
    defs[`open~${name}`] = transform(schema, false, closeObjects);
    defs[`strict~${name}`] = closeObjects
      ? { $ref: openRef(name), unevaluatedProperties: false }
      : { $ref: openRef(name) };
  }
  return { $id: 'kelvops:openapi', $defs: defs };
}

function readText(file) {
  return file === '-' ? fs.readFileSync(0, 'utf8') : fs.readFileSync(file, 'utf8');
}

function formatError(error) {
  const where = error.instancePath || '(root)';
  const params = Object.keys(error.params || {}).length ? ` ${JSON.stringify(error.params)}` : '';
  return `${where} ${error.message}${params} [${error.schemaPath}]`;
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  let openapi;
  try {
    openapi = JSON.parse(fs.readFileSync(options.openapi, 'utf8'));
  } catch (e) {
    usage(`cannot read ${options.openapi}: ${e.message}`);
  }
  if (!openapi.components || !openapi.components.schemas
      || !(options.schema in openapi.components.schemas)) {
    usage(`no schema named ${options.schema}`);
  }

  let instances;
  try {
    const parsed = JSON.parse(readText(options.input));
    if (options.many && !Array.isArray(parsed)) usage('--many needs a JSON array');
    instances = options.many ? parsed : [parsed];
  } catch (e) {
    usage(`instance is not JSON: ${e.message}`);
  }

  const ajv = new Ajv2020({ strict: false, allErrors: true, validateFormats: false });
  ajv.addSchema(buildDocument(openapi, options.strict));
  const validate = ajv.getSchema(`kelvops:openapi${strictRef(options.schema)}`);
  if (!validate) usage(`cannot compile ${options.schema}`);

  let failures = 0;
  instances.forEach((instance, index) => {
    if (validate(instance)) return;
    ++failures;
    const label = options.many ? `instance ${index}: ` : '';
    for (const error of validate.errors) process.stdout.write(`${label}${formatError(error)}\n`);
  });
  process.exit(failures ? 1 : 0);
}

main();
