// The phone page against the real remote service (tests/remote/remote_probe:
// a private X desktop with a question window, the real OCR, the fake model),
// driven in headless Chromium at a phone's size: pair, list windows, preview,
// ask, save, and the pair box again after the service started anew.
// With --shots DIR it also leaves the page's pictures, light and dark.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import path from 'node:path';
import { launch, arg } from '../support/browser.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

function shotsDir() {
  const at = process.argv.indexOf('--shots');
  return at > 0 ? process.argv[at + 1] : '';
}

// The probe process and its JSON lines, one answer per command.
function startProbe() {
  const child = spawn(arg('probe'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (l) => { const w = waiting.shift(); if (w) w(JSON.parse(l)); });
  const next = () => new Promise((resolve, reject) => {
    waiting.push(resolve);
    child.once('exit', (c) => reject(new Error('remote_probe ended with ' + c)));
  });
  return {
    first: next(),
    ask(command) { const p = next(); child.stdin.write(command + '\n'); return p; },
    stop() { child.stdin.end(); return new Promise((r) => child.once('exit', r)); },
  };
}

let chrome, probe, service;
test.before(async () => {
  probe = startProbe();
  [chrome, service] = await Promise.all([launch(), probe.first]);
});
test.after(async () => { await chrome.close(); await probe.stop(); });

const text = (page, sel) => page.textContent(sel);
const visible = (page, sel) => page.isVisible(sel);

test('pair, pick the window, preview, ask, save; a new run brings the pair box back', async () => {
  const url = `http://127.0.0.1:${service.port}/`;
  const page = await chrome.newPage({ ...PHONE, permissions: ['clipboard-read', 'clipboard-write'] });
  await page.goto(url);
  assert.equal(await page.title(), 'Solvara 遥控搜题');
  assert.ok(await visible(page, '#pairBox'));
  assert.ok(!(await visible(page, '#mainArea')));
  assert.equal(await page.getAttribute('#pairCode', 'placeholder'), '6 位配对码');
  assert.equal(await page.getAttribute('#pairCode', 'inputmode'), 'numeric');

  await page.click('#pairBtn');
  assert.equal(await text(page, '#pairErr'), '输入配对码');
  await page.fill('#pairCode', service.code === '000000' ? '000001' : '000000');
  await page.click('#pairBtn');
  await page.waitForFunction(() => document.getElementById('pairErr').textContent === '配对码不对');
  const dir = shotsDir();
  if (dir) await page.screenshot({ path: path.join(dir, 'remote-phone-pair.png') });

  await page.fill('#pairCode', ' ' + service.code + ' ');
  await page.click('#pairBtn');
  await page.waitForSelector('#mainArea', { state: 'visible' });
  assert.ok(!(await visible(page, '#pairBox')));
  assert.equal(await page.evaluate(() => localStorage.getItem('sv.remote.token')).then((t) => t.length), 24);

  await page.waitForFunction(() => document.getElementById('connTag').textContent === '已连接');
  const options = await page.$$eval('#winList option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options[0], ['', '全屏（主屏）']);
  const mine = options.find(([v]) => v === String(service.win));
  assert.ok(mine, JSON.stringify(options));
  assert.match(mine[1], new RegExp('^' + service.title + '  \\(\\d+×\\d+\\)$'));
  assert.equal([...service.long_title].length, 40);
  const long = options.find(([v]) => v === String(service.long_win));
  assert.ok(long, JSON.stringify(options));
  assert.equal(long[1].split('  (')[0], [...service.long_title].slice(0, 34).join('') + '…');

  // The first frame, then the hash alone while the screen stays still.
  await page.waitForFunction(() => document.getElementById('previewTag').textContent.startsWith('实时 · '));
  assert.ok(await visible(page, '#preview'));
  await page.waitForFunction(() => document.getElementById('previewTag').textContent === '实时', null, { timeout: 8000 });

  const sent = page.waitForResponse((r) => r.url().includes('/api/target'));
  await page.selectOption('#winList', String(service.win));
  assert.equal((await sent).status(), 200);
  await page.waitForFunction(() => document.getElementById('previewTag').textContent.startsWith('实时 · '));

  await page.click('#askBtn');
  assert.equal(await text(page, '#askMsg'), '正在截图识别…');
  await page.waitForSelector('#answerCard', { state: 'visible', timeout: 60000 });
  assert.equal(await text(page, '#answerText'), '答案：B 北京\n解析：北京是我国的首都。');
  assert.match(await text(page, '#answerQ'), /首都/);
  assert.match(await text(page, '#timeTag'), /^\d+\.\d 秒$/);
  assert.equal(await text(page, '#askMsg'), '');

  await page.click('#copyBtn');
  await page.waitForFunction(() => document.getElementById('answerMsg').textContent === '已复制');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '答案：B 北京\n解析：北京是我国的首都。');

  await page.click('#saveBtn');
  await page.waitForFunction(() => document.getElementById('answerMsg').textContent === '已收藏到 PC 题库');
  const bank = await probe.ask('bank');
  assert.equal(bank.count, 1);
  assert.match(bank.q, /首都/);

  if (dir) {
    await page.screenshot({ path: path.join(dir, 'remote-phone-light.png'), fullPage: true });
    const dark = await chrome.newPage({ ...PHONE, colorScheme: 'dark' });
    await dark.goto(url);
    await dark.evaluate((t) => localStorage.setItem('sv.remote.token', t),
      await page.evaluate(() => localStorage.getItem('sv.remote.token')));
    await dark.reload();
    await dark.waitForFunction(() => document.getElementById('previewTag').textContent.startsWith('实时'));
    await dark.screenshot({ path: path.join(dir, 'remote-phone-dark.png'), fullPage: true });
    await dark.close();
  }

  // A new run of the service: the stored token no longer holds.
  const again = await probe.ask('restart');
  assert.equal(again.ok, true);
  assert.equal(again.port, service.port);
  await page.reload();
  await page.waitForSelector('#pairBox', { state: 'visible' });
  assert.ok(!(await visible(page, '#mainArea')));
  assert.equal(await page.evaluate(() => localStorage.getItem('sv.remote.token')), null);

  assert.deepEqual(page.errors, []);
  assert.deepEqual(page.outside, []);
});

test('service texts reach the page as text, never as markup', async () => {
  const page = await chrome.newPage(PHONE);
  await page.goto(`http://127.0.0.1:${service.port}/`);
  await page.route('**/api/pair*', (r) => r.fulfill({
    contentType: 'application/json', body: JSON.stringify({ ok: false, token: '', message: '<img src=x onerror=window.__pwned=1>' }) }));
  await page.fill('#pairCode', '123456');
  await page.click('#pairBtn');
  await page.waitForFunction(() => document.getElementById('pairErr').textContent.startsWith('<img'));
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$$eval('#pairErr img', (x) => x.length), 0);
});
