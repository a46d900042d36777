// The real companion service for the web tests: solvara-server on a free
// port of 127.0.0.1 with a temporary data folder, and small JSON calls to it.
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { tempDir } from './browser.mjs';

// start(server, web) → { url, post(path, body), get(path), stop() }
export async function start(server, web) {
  const data = tempDir('sv-service-');
  const child = spawn(server, ['--port', '0', '--data', data.dir, '--web', web],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  // Its request log stays out of the test's output unless it ends early.
  let log = '';
  child.stderr.on('data', (d) => { log = (log + d).slice(-20000); });
  child.once('exit', (code, signal) => {
    if (!stopping) process.stderr.write(`solvara-server ended (${code ?? signal}):\n${log}`);
  });
  let stopping = false;
  const port = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error('solvara-server printed no port')), 15000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(Number(line.match(/\d+/)?.[0])); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`solvara-server ended (${code})`)); });
  });
  const url = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    const r = await fetch(url + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: r.status, body: await r.json().catch(() => null) };
  }
  return {
    url,
    get: (path) => call('GET', path),
    post: (path, body) => call('POST', path, body),
    async stop() {
      stopping = true;
      if (child.exitCode === null) {
        // Its data folder goes away with it: no need to wait out the idle
        // keep-alive connections a graceful stop serves to their end.
        child.kill('SIGKILL');
        await new Promise((resolve) => child.once('exit', resolve));
      }
      data.remove();
    },
  };
}
