// The file tool servers seen through the tool-server SDK's own client
// ("@modelcontextprotocol/sdk@1.32.2", installed by scripts/install-deps.sh
// into tools/test-clients for the tests): both installed programs started on
// a scratch project, their tools listed and called. Prints "ok" or fails.
//
//   node file_tools_sdk_client.mjs <tools/test-clients> <file_reader_tool> <file_editor_tool>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const [clientsDir, readerProgram, editorProgram] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(clientsDir), 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const project = fs.mkdtempSync(path.join(os.tmpdir(), 'file-tools-'));
fs.mkdirSync(path.join(project, 'src'));
fs.writeFileSync(path.join(project, 'src', 'app.js'), 'const greeting = "hello";\r\n');
fs.writeFileSync(path.join(project, '.env.pelverin'), 'TOKEN=canary\n');

async function connect(program) {
  const client = new Client({ name: 'file-tools-check', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: program, args: [project], stderr: 'inherit' }));
  return client;
}

const text = (result) => result.content.map((item) => item.text).join('');

try {
  const reader = await connect(readerProgram);
  const editor = await connect(editorProgram);
  assert.deepEqual((await reader.listTools()).tools.map((tool) => tool.name), ['list_directory', 'get_file_content']);
  assert.deepEqual((await editor.listTools()).tools.map((tool) => tool.name), ['modify_file']);

  const listing = text(await reader.callTool({ name: 'list_directory', arguments: {} }));
  assert.equal(listing, '[DIR] src');
  assert.equal(text(await reader.callTool({ name: 'get_file_content', arguments: { relative_path: 'src/app.js' } })),
               'const greeting = "hello";\n');
  const missing = await reader.callTool({ name: 'list_directory', arguments: { path: 'nope' } });
  assert.equal(missing.isError, true);
  assert.match(text(missing), /does not exist/);
  const secret = await reader.callTool({ name: 'get_file_content', arguments: { relative_path: '.env.pelverin' } });
  assert.equal(secret.isError, true);
  assert.doesNotMatch(text(secret), /canary/);

  const edit = await editor.callTool({
    name: 'modify_file',
    arguments: { relative_path: 'src/app.js', search: 'hello', replace: 'hi' },
  });
  assert.equal(text(edit), "✅ Replaced all occurrences of 'hello' with 'hi' in src/app.js.");
  assert.equal(fs.readFileSync(path.join(project, 'src', 'app.js'), 'utf8'), 'const greeting = "hi";\n');

  await reader.close();
  await editor.close();
  console.log('ok');
} finally {
  fs.rmSync(project, { recursive: true, force: true });
}
