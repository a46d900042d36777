// The pages as the real service serves them: a paper at /s/<code> that
// records its view and attempt, the dashboard that shows them, the sync page.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launch, arg } from '../support/browser.mjs';
import { start } from '../support/service_process.mjs';
import { hostile, exerciseAndCheck } from './hostile_paper.mjs';

const paper = JSON.parse(fs.readFileSync(new URL('./fixtures/paper.json', import.meta.url), 'utf8'));
const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';
const EVIL = '<img src=x onerror=window.__pwned=1></script>\u2028<script>window.__pwned=2</script>\u2029&amp;';

let chrome, service;
test.before(async () => {
  [chrome, service] = await Promise.all([launch(), start(arg('server'), arg('web'))]);
});
test.after(async () => { await chrome.close(); await service.stop(); });

async function publish(doc, key) {
  const r = await service.post('/api/doc', { doc: JSON.stringify(doc), author: 'PC-test', code: '' });
  assert.equal(r.body?.ok, true, JSON.stringify(r.body));
  const code = r.body.code;
  assert.equal((await service.post('/api/owner', { code, key })).body?.ok, true);
  return code;
}

async function open(path, options) {
  const page = await chrome.newPage(options);
  await page.goto(service.url + path);
  return page;
}

// Answers the first question right and hands in the rest unanswered.
async function attempt(page) {
  await page.click('#q .card .opt[data-key=B]');
  const sent = page.waitForResponse((r) => r.url().endsWith('/api/attempt'));
  await page.click('#finish');
  await page.click('#finish');
  assert.equal((await sent).status(), 200);
}

// The page's message once its request is answered.
async function message(page) {
  await page.waitForFunction(() => {
    const m = document.getElementById('msg');
    return !m.hidden && m.textContent !== '加载中…';
  });
  return page.textContent('#msg');
}

const cells = (page, table) => page.locator(`${table} tbody tr`).evaluateAll((rows) =>
  rows.map((r) => [...r.cells].map((c) => c.textContent)));

test('a published paper opens at /s/<code>, and its view and attempt reach the dashboard', async () => {
  const key = 'owner-key-1';
  const code = await publish(paper, key);
  const phone = await open(`/s/${code}`, { userAgent: ANDROID, viewport: { width: 390, height: 760 } });
  await phone.waitForSelector('#q .card .stem .katex');
  assert.equal(await phone.textContent('#title'), paper.title);
  await attempt(phone);
  assert.equal(await phone.textContent('#score'), '2');
  const uid = await phone.evaluate(() => localStorage.getItem('sv_uid'));
  assert.deepEqual(phone.errors, []);
  assert.deepEqual(phone.outside, []);

  // A second visitor only looks.
  const other = await open(`/s/${code}`);
  await other.waitForSelector('#q .card');
  await other.waitForTimeout(300);

  const dash = await open(`/dash.html?code=${code}&key=${key}`);
  await dash.waitForSelector('#board:not([hidden])');
  assert.equal(await dash.textContent('#title'), `《${paper.title}》`);
  const figures = await dash.locator('#cards .stat').evaluateAll((s) =>
    Object.fromEntries(s.map((x) => [x.querySelector('.name').textContent, x.querySelector('.value').textContent])));
  assert.deepEqual(figures, { 浏览量: '2', 访客: '2', 作答人数: '1', 作答次数: '1', 平均分: '2 / 12', 平均用时: figures['平均用时'] });
  const [user] = await cells(dash, '#users');
  assert.ok(user[0].startsWith(uid) && user[0].endsWith('Android · Chrome'), user[0]);
  assert.equal(user[1], '1');
  const [recent] = await cells(dash, '#recent');
  assert.deepEqual([recent[1], recent[2]], ['Android · Chrome', '2 / 12']);

  // The owner leaves a device out, and takes it back.
  await dash.click('#users .exclude');
  await dash.waitForSelector('#users tr.is-excluded');
  assert.match((await cells(dash, '#users'))[0][0], /\(已排除\)/);
  assert.equal(await dash.textContent('#users .exclude'), '取消排除');
  // The figures leave the excluded device out.
  assert.equal(await dash.textContent('#cards .stat:nth-child(3) .value'), '0');
  await dash.click('#users .exclude');
  await dash.waitForSelector('#users tr:not(.is-excluded) .exclude');
  assert.equal(await dash.textContent('#users .exclude'), '排除');
  assert.deepEqual(dash.errors, []);
});

test('the dashboard asks for the owner key and words every refusal', async () => {
  const code = await publish(paper, 'owner-key-2');
  const wrong = await open(`/dash.html?code=${code}&key=nope`);
  assert.equal(await message(wrong), '作者密钥不对');
  assert.equal(await wrong.isVisible('#board'), false);

  const asked = await open(`/dash.html#${code}`);
  assert.equal(await asked.isVisible('#key'), true);
  assert.equal(await asked.isVisible('#code'), false);
  await asked.fill('#key', 'owner-key-2');
  await asked.click('#login button');
  await asked.waitForSelector('#board:not([hidden])');
  assert.equal(await asked.isVisible('#login'), false);

  const unknown = await open('/dash.html?code=zz99zz99zz&key=x');
  assert.equal(await message(unknown), '找不到这份试卷');
});

test('a hostile paper, user id and device name stay text on /s/ and the dashboard', async () => {
  const key = 'owner-key-3';
  const code = await publish(hostile, key);
  await exerciseAndCheck(await open(`/s/${code}`));

  for (const uid of [EVIL, 'plain-uid'])
    assert.equal((await service.post('/api/attempt', { code, uid, device: EVIL, score: 1, total: 2, dur: 5 })).body?.ok, true);
  const dash = await open(`/dash.html?code=${code}&key=${key}`);
  await dash.waitForSelector('#users tbody tr');
  const rows = await cells(dash, '#users');
  assert.ok(rows.some((r) => r[0].startsWith(EVIL)), JSON.stringify(rows));
  assert.equal(await dash.textContent('#title'), `《${hostile.title}》`);
  assert.equal((await cells(dash, '#recent')).filter((r) => r[1] === EVIL).length, 2);
  // Excluding the hostile id goes through as the id itself.
  await dash.locator('#users tbody tr').filter({ hasText: 'onerror' }).filter({ hasNotText: 'plain-uid' }).locator('.exclude').click();
  await dash.waitForSelector('#users tr.is-excluded');
  assert.ok((await dash.textContent('#users tr.is-excluded td')).startsWith(EVIL));
  assert.equal(await dash.evaluate(() => window.__pwned), undefined);
  assert.equal(await dash.evaluate(() => document.querySelectorAll('#board img, #board script').length), 0);
  assert.deepEqual(dash.errors, []);
});

test('the sync page lists the synced bank, history and papers, and finds by words', async () => {
  const made = await service.post('/api/sync/new');
  assert.equal(made.body?.ok, true);
  const { code, key } = made.body;
  const t = Date.now() - 60000;
  const q = [
    { k: '液压泵的作用', q: '液压泵的作用是？', a: '答案：供油', s: '解析：机械能变液压能', ty: '简答题', t },
    { k: '帕斯卡原理', q: '什么是帕斯卡原理', a: '答案：压强等值传递', s: '', ty: '简答题', t: t + 1 },
    { k: 'evil', q: EVIL, a: EVIL, s: EVIL, ty: EVIL, t: t + 2 },
  ];
  const h = [{ id: 'aaaaaaaaaaaaaaaa', t, q: '历史里的题', a: '答案：A' }];
  const p = [{ code: 'abcd2345', title: EVIL, t, key: 'k' }];
  const pushed = await service.post('/api/sync', { code, key, q, h, p, device: { id: 'dev-test', name: 'PC', os: 'Linux', now: Date.now() } });
  assert.equal(pushed.body?.ok, true, JSON.stringify(pushed.body));

  const page = await open(`/sync.html?code=${code}&key=${encodeURIComponent(key)}`, { viewport: { width: 390, height: 760 } });
  await page.waitForSelector('#lists:not([hidden])');
  const texts = () => page.locator('#items .item .text').allTextContents();
  assert.deepEqual(await texts(), [EVIL, '什么是帕斯卡原理', '液压泵的作用是？']);
  await page.fill('#search', '压强');
  assert.deepEqual(await texts(), ['什么是帕斯卡原理']);
  assert.equal(await page.textContent('#count'), '找到 1 条');
  await page.fill('#search', '');
  await page.click('#tab-h');
  assert.deepEqual(await texts(), ['历史里的题']);
  await page.click('#tab-p');
  assert.deepEqual(await texts(), [`《${EVIL}》`]);
  assert.equal(await page.getAttribute('#items a', 'href'), '/s/abcd2345');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);

  const wrong = await open(`/sync.html?code=${code}&key=nope`);
  assert.equal(await message(wrong), '同步密钥不对');
  const asked = await open(`/sync.html#${code}`);
  await asked.fill('#key', key);
  await asked.press('#key', 'Enter');
  await asked.waitForSelector('#lists:not([hidden])');
  assert.equal(await asked.locator('#items .item').count(), 3);
});
