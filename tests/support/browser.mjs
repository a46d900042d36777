// Headless Chromium for the web tests, driven by playwright-core.
// The test's command line names the parts: --web DIR (bin/web),
// --playwright DIR (the playwright-core package), --chromium PATH, and any
// other --name value the test reads through arg().
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

export function arg(name) {
  const at = process.argv.indexOf('--' + name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`missing --${name} on the test's command line`);
  return process.argv[at + 1];
}

export function webFile(name) {
  return path.join(arg('web'), name);
}

export function fileUrl(name) {
  return pathToFileURL(webFile(name)).href;
}

// A private temporary folder, removed by the returned function.
export function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// Starts Chromium with a HOME and XDG folders of its own. Returns
// { browser, newPage(options), close() }; every page records its script
// errors (page.errors) and the requests that left this machine
// (page.outside), which the tests expect to stay empty.
export async function launch() {
  const { chromium } = createRequire(import.meta.url)(path.resolve(arg('playwright'), 'index.js'));
  const home = tempDir('sv-browser-');
  const env = { ...process.env, HOME: home.dir };
  for (const x of ['CONFIG', 'CACHE', 'DATA']) env[`XDG_${x}_HOME`] = path.join(home.dir, x.toLowerCase());
  const args = ['--disable-gpu', '--disable-dev-shm-usage'];
  // Chromium refuses to run as root with its sandbox; only tests do this.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: arg('chromium'), headless: true, args, env });
  return {
    browser,
    async newPage(options = {}) {
      const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, ...options });
      const page = await context.newPage();
      page.setDefaultTimeout(10000);
      page.errors = [];
      page.outside = [];
      page.on('pageerror', (e) => page.errors.push(String(e)));
      page.on('request', (r) => {
        const u = new URL(r.url());
        const local = u.protocol === 'file:' || u.protocol === 'data:' || u.protocol === 'about:' ||
          ['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname);
        if (!local) page.outside.push(r.url());
      });
      return page;
    },
    async close() {
      await browser.close();
      home.remove();
    },
  };
}
