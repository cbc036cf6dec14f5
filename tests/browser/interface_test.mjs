// The browser interface in a real browser: Debian's headless Chromium,
// driven by playwright-core, against the real `tunara web` and the fake
// world of tests/fake_world on loopback (world.json beside this file).
//
//   node interface_test.mjs --tunara build/dev/tunara \
//     --fake-world build/dev/tests/tunara_fake_world --out build/dev/browser
//
// It walks what a person does: finds a playlist by keyboard alone and
// downloads it, saves the files, meets a song no provider has and retries
// it once the world has it, changes the format to flac, reloads the tab,
// and uses a second tab beside the first. Every step checks that the page
// logged no error; the only console errors allowed are the browser's own
// lines for the error answers a step expects (a failed download, a refused
// setting). Screenshots at 1280 and 390 pixels, light and dark, during and
// after a download land in the --out folder, with the saved files and the
// server's log. Exit status 77 (skipped) when the browser or the npm
// package is not installed (scripts/setup.sh installs both).

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, openSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const HERE = dirname(fileURLToPath(import.meta.url));
const CHROMIUM = process.env.TUNARA_CHROMIUM || '/usr/bin/chromium';
const SKIPPED = 77;

function argument(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`usage: node interface_test.mjs --tunara PATH --fake-world PATH --out DIR (missing --${name})`);
    process.exit(2);
  }
  return resolve(process.argv[at + 1]);
}

const TUNARA = argument('tunara');
const FAKE_WORLD = argument('fake-world');
const OUT = argument('out');

let chromium;
try {
  ({ chromium } = await import(join(HERE, 'node_modules', 'playwright-core', 'index.mjs')));
} catch (error) {
  console.log('playwright-core is not installed in tests/browser (scripts/setup.sh installs it): skipped');
  process.exit(SKIPPED);
}
if (!existsSync(CHROMIUM)) {
  console.log(`No browser at ${CHROMIUM} (the Debian package chromium): skipped`);
  process.exit(SKIPPED);
}

const started = Date.now();
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function until(what, check, limit = 30000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// The lines "export NAME='value'" of the fake world's port file.
function exportsOf(text) {
  const values = {};
  for (const line of text.split('\n')) {
    const found = /^export ([A-Z0-9_]+)='(.*)'$/.exec(line);
    if (found) values[found[1]] = found[2].replace(/'\\''/g, "'");
  }
  return values;
}

function probe(file) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format=format_name,duration',
    '-of', 'json', file], { encoding: 'utf8' });
  assert.equal(run.status, 0, `ffprobe could not read ${file}: ${run.stderr}`);
  const { format } = JSON.parse(run.stdout);
  return { format: format.format_name, seconds: Number(format.duration) };
}

rmSync(OUT, { recursive: true, force: true });
mkdirSync(join(OUT, 'files'), { recursive: true });
const state = mkdtempSync(join(tmpdir(), 'tunara-browser-'));
const children = [];
let browser = null;

function startChild(program, args, env, logName) {
  const log = openSync(join(OUT, logName), 'w');
  const child = spawn(program, args, { env, stdio: ['ignore', log, log] });
  children.push(child);
  child.exited = new Promise((done) => child.on('exit', (code, signal) => done(code ?? 128 + (signal ? 1 : 0))));
  return child;
}

async function cleanUp() {
  if (browser) await browser.close().catch(() => {});
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
  rmSync(state, { recursive: true, force: true });
}

// Console errors and page errors of every page, and the browser's lines
// for error answers a step says it expects.
const problems = [];
const expectedFailures = [];
function expectFailure(path, status) {
  expectedFailures.push({ path, status });
}
function watch(page, name) {
  page.on('pageerror', (error) => problems.push(`${name}: page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const where = message.location().url || '';
    const at = expectedFailures.findIndex((e) => where.includes(e.path) &&
      message.text().includes(`status of ${e.status}`));
    if (at >= 0) {
      expectedFailures.splice(at, 1);
    } else {
      problems.push(`${name}: console error: ${message.text()} (${where})`);
    }
  });
  const frames = [];
  page.on('websocket', (socket) => socket.on('framereceived', (frame) => frames.push(frame.payload)));
  return frames;
}
function noProblems(step) {
  assert.deepEqual(problems, [], `${step}: the page logged errors`);
  assert.deepEqual(expectedFailures, [], `${step}: an expected error answer did not come`);
  console.log(`${((Date.now() - started) / 1000).toFixed(1)} s: ${step}`);
}

async function screenshots(page, moment) {
  for (const width of [1280, 390]) {
    for (const scheme of ['light', 'dark']) {
      await page.setViewportSize({ width, height: width > 800 ? 800 : 844 });
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(OUT, `${moment}-${width}-${scheme}.png`), fullPage: true });
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ colorScheme: 'light' });
}

const row = (page, title) => page.locator('li.song', { has: page.locator('.title', { hasText: title }) });
const statusOf = (page, title) => row(page, title).locator('.status').textContent();
async function waitForStatus(page, title, status, limit = 60000) {
  await until(`${title} to show ${status}`, async () => (await statusOf(page, title)) === status, limit);
}

// Presses Tab until the element that `matches` (run in the page) has the focus.
async function tabTo(page, what, matches) {
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(matches)) return;
  }
  throw new Error(`Tab never reached ${what}`);
}

// Saves a finished song's file through its link, as a person would.
async function save(page, title, name) {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    row(page, title).locator('a.save').click(),
  ]);
  const path = join(OUT, 'files', name);
  await download.saveAs(path);
  return probe(path);
}

async function readyPage(page, base) {
  await page.goto(base);
  await page.locator('.connection.ok').waitFor({ timeout: 20000 });
}

// `tunara web` on a free port with a home folder of its own, pointed at the
// fake world; `--host 0.0.0.0` makes it want its key, which it logs.
async function startServer(fake, logName, extra = []) {
  const port = await freePort();
  const home = mkdtempSync(join(state, 'home-'));
  const env = { ...process.env, ...fake, HOME: home, XDG_DATA_HOME: '', TUNARA_NO_BROWSER: '1' };
  const server = startChild(TUNARA, ['web', '--port', String(port), '--client-id', fake.TUNARA_FAKE_CLIENT_ID,
    '--client-secret', fake.TUNARA_FAKE_CLIENT_SECRET, '--audio', 'youtube-music', '--lyrics', 'synced', ...extra],
  env, logName);
  const log = () => readFileSync(join(OUT, logName), 'utf8');
  await until('tunara web', async () => {
    if (server.exitCode !== null) throw new Error(`tunara web ended at start:\n${log()}`);
    return log().includes('Starting web server');
  }, 60000);
  const key = /\?key=([0-9a-f]{32})/.exec(log());
  return { server, base: `http://127.0.0.1:${port}/`, key: key ? key[1] : '' };
}

async function ended(server) {
  let timer;
  const code = await Promise.race([server.exited,
    new Promise((done) => { timer = setTimeout(() => done('still running'), 15000); })]);
  clearTimeout(timer);
  return code;
}

async function main() {
  const world = startChild(FAKE_WORLD, ['--world', join(HERE, 'world.json'), '--latency-ms', '40',
    '--port-file', join(state, 'world.env')], process.env, 'fake-world.log');
  const envFile = join(state, 'world.env');
  await until('the fake world', () => existsSync(envFile) || world.exitCode !== null, 60000);
  assert.ok(existsSync(envFile), `the fake world did not start: ${readFileSync(join(OUT, 'fake-world.log'), 'utf8')}`);
  const fake = exportsOf(readFileSync(envFile, 'utf8'));

  const secret = 'a-token-only-the-server-knows';
  const first = await startServer(fake, 'tunara-web.log', ['--genius-access-token', secret]);
  const { server, base } = first;

  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  const framesA = watch(page, 'first tab');

  // The page, its version and the update notice.
  await readyPage(page, base);
  assert.equal(await page.title(), 'Tunara');
  assert.match(await page.locator('.version').textContent(), /4\.2\.10/);
  await page.locator('.notice.update').waitFor();
  const live = page.locator('[aria-live="polite"]');
  assert.equal(await live.count(), 1);
  noProblems('the page loads');

  // Keyboard alone: the search field, the playlist link, Enter, "Download all".
  await tabTo(page, 'the search field', () => document.activeElement?.id === 'query');
  await page.keyboard.type(fake.TUNARA_FAKE_PLAYLIST);
  await page.keyboard.press('Enter');
  await until('the playlist songs', async () => (await page.locator('li.song').count()) === 3);
  const playlist = ['Paper Moons', 'Saltwater Hymn', 'Night Bus'];
  for (const title of playlist) {
    const cover = row(page, title).locator('img.cover');
    await until(`the cover of ${title}`, () => cover.evaluate((img) => img.complete && img.naturalWidth > 0));
  }
  assert.equal(await row(page, 'Saltwater Hymn').locator('.artists').textContent(), 'Marlow Finch, Ada Quill');
  assert.match(await row(page, 'Paper Moons').locator('.album').textContent(), /Low Tide Letters · 3:21/);
  assert.equal(await row(page, 'Night Bus').locator('.explicit').count(), 1);
  assert.equal(await row(page, 'Paper Moons').locator('.explicit').count(), 0);

  await page.evaluate(() => {
    window.seenStatuses = new Set();
    new MutationObserver(() => {
      for (const status of document.querySelectorAll('.song .status')) window.seenStatuses.add(status.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await tabTo(page, '"Download all"', () => document.activeElement?.textContent === 'Download all');
  await page.keyboard.press('Enter');
  await screenshots(page, 'during');
  for (const title of playlist) await waitForStatus(page, title, 'Done');
  const seen = await page.evaluate(() => [...window.seenStatuses]);
  const steps = ['', 'Waiting', 'Starting', 'Downloading', 'Converting', 'Embedding metadata', 'Done'];
  assert.ok(seen.every((status) => steps.includes(status)), `statuses seen: ${seen}`);
  assert.ok(seen.some((status) => ['Downloading', 'Converting', 'Embedding metadata'].includes(status)),
    `no progress before Done: ${seen}`);
  assert.match(await page.locator('.overall .count').textContent(), /^3 of 3 finished$/);
  assert.equal(await page.locator('.overall [role="progressbar"]').getAttribute('aria-valuenow'), '100');
  assert.match(await live.textContent(), /: Done$/);
  for (const [i, title] of playlist.entries()) {
    const file = await save(page, title, `playlist-${i}.mp3`);
    assert.equal(file.format, 'mp3', title);
    assert.ok(file.seconds > 1, `${title} lasts ${file.seconds} s`);
  }
  await screenshots(page, 'after');
  noProblems('the playlist downloads');

  // A lookup that fails shows the server's reason.
  expectFailure('/api/url', 500);
  await page.fill('#query', 'https://open.spotify.com/track/6BrowserSongNotThere000');
  await page.click('button[type="submit"]');
  const failedLookup = page.locator('.search .error');
  await failedLookup.waitFor();
  const reason = await failedLookup.textContent();
  assert.ok(reason.length > 0 && !reason.startsWith('The server answered'), `the reason shown: ${reason}`);
  assert.equal(await page.locator('li.song').count(), 3);
  noProblems('a lookup that fails');

  // A song that no provider finds fails with its reason, and a retry
  // downloads it once the world has its recording.
  const lost = 'https://open.spotify.com/track/6BrowserSongLostSignal';
  await page.fill('#query', lost);
  await page.click('button[type="submit"]');
  await row(page, 'Lost Signal').waitFor();
  expectFailure('/api/download/url', 500);
  await row(page, 'Lost Signal').getByRole('button', { name: 'Download Lost Signal' }).click();
  await waitForStatus(page, 'Lost Signal', 'Error');
  assert.match(await row(page, 'Lost Signal').locator('.why').textContent(), /Error downloading/);
  await page.getByRole('button', { name: 'Copy failed links' }).click();
  await until('the failed links', async () => (await page.locator('#failed-links').count()) === 1);
  assert.equal(await page.locator('#failed-links').inputValue(), lost);
  noProblems('a song no provider finds');
  const given = await fetch(`${fake.TUNARA_FAKE_WORLD_CONTROL}/recordings/6BrowserSongLostSignal`, { method: 'POST' });
  assert.equal(given.status, 204);
  await page.getByRole('button', { name: 'Retry failed' }).click();
  await waitForStatus(page, 'Lost Signal', 'Done');
  assert.equal((await save(page, 'Lost Signal', 'retried.mp3')).format, 'mp3');
  noProblems('the retry');

  // A second tab beside the first, made as a duplicate of it (which starts
  // with a copy of its sessionStorage): it takes an id of its own.
  const other = await context.newPage();
  await other.addInitScript(([id, list]) => {
    if (sessionStorage.getItem('copied')) return;
    sessionStorage.setItem('copied', 'yes');
    sessionStorage.setItem('tunara.clientId', id);
    sessionStorage.setItem('tunara.songs', list);
  }, await page.evaluate(() => [sessionStorage.getItem('tunara.clientId'), sessionStorage.getItem('tunara.songs')]));
  const framesB = watch(other, 'second tab');
  await readyPage(other, base);
  const idOf = (p) => p.evaluate(() => sessionStorage.getItem('tunara.clientId'));
  const idA = await idOf(page);
  assert.match(idA, /^[A-Za-z0-9_-]+$/);
  assert.notEqual(await idOf(other), idA);
  assert.match(await idOf(other), /^[A-Za-z0-9_-]+$/);
  // The copied list, without the first tab's files.
  assert.equal(await other.locator('li.song').count(), 4);
  assert.equal(await other.locator('a.save').count(), 0);
  await other.getByRole('button', { name: 'Clear list' }).click();
  assert.equal(await other.locator('li.song').count(), 0);
  // A tab in the background gets its frames slowly; a person works in the
  // tab in front.
  await page.bringToFront();

  // Settings: a refused value is shown at its field and can be reset; the
  // format changes to flac.
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const extraction = page.locator('#opt-extraction_args');
  await extraction.waitFor();
  assert.equal(await page.locator('input#opt-threads[type="number"]').count(), 1);
  assert.equal(await page.locator('input#opt-skip_album_art[type="checkbox"]').count(), 1);
  assert.equal(await page.locator('fieldset#opt-audio_providers input[type="checkbox"]').count() > 1, true);
  await extraction.fill("--exec 'touch /tmp/x'");
  expectFailure('/api/settings/update', 422);
  await page.getByRole('button', { name: 'Save settings' }).click();
  const refused = page.locator('.field[data-key="extraction_args"] .field-error');
  await refused.waitFor();
  assert.match(await refused.textContent(), /extraction_args/);
  await refused.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(OUT, 'settings-1280-light.png') });
  await page.getByRole('button', { name: 'Reset Extraction args to its default' }).click();
  assert.equal(await refused.count(), 0);
  // The secret stays masked: shown as the mask and never sent back.
  assert.equal(await page.locator('#opt-genius_token').inputValue(), '********');
  const sent = [];
  page.on('request', (request) => {
    if (request.url().includes('/api/settings/update')) sent.push(request.postData());
  });
  await page.selectOption('#opt-format', 'flac');
  assert.equal(await page.locator('.field[data-key="format"] .badge').textContent(), 'changed');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await until('the saved settings', async () => /Saved/.test(await page.locator('.form-actions .note').textContent()));
  assert.deepEqual(sent.map((body) => JSON.parse(body)), [{ format: 'flac' }]);
  assert.ok(!(await page.content()).includes(secret));
  assert.ok(!(await page.evaluate(() => JSON.stringify(sessionStorage))).includes(secret));
  noProblems('the settings');

  // A reload keeps the tab's id, its list and its settings. From here on
  // the tab's WebSocket goes through the test, which can cut it.
  const routed = [];
  let refuse = 0;
  await page.routeWebSocket(/\/api\/ws/, (socket) => {
    routed.push(socket);
    if (refuse > 0) {
      refuse -= 1;
      socket.close();
      return;
    }
    const server = socket.connectToServer();
    server.onMessage((message) => {
      framesA.push(message);
      socket.send(message);
    });
    socket.onMessage((message) => server.send(message));
  });
  await page.reload();
  await page.locator('.connection.ok').waitFor({ timeout: 20000 });
  assert.equal(await idOf(page), idA);
  assert.equal(await page.locator('li.song').count(), 4);
  await waitForStatus(page, 'Lost Signal', 'Done', 1000);
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await until('the settings after the reload', async () => (await page.locator('#opt-format').count()) === 1 &&
    (await page.locator('#opt-format').inputValue()) === 'flac');
  await page.getByRole('button', { name: 'Songs', exact: true }).click();
  noProblems('the reload');

  // A dropped WebSocket: the page says so and connects again after growing
  // waits (the first new try is cut as well); the tab's settings go to the
  // new connection (the next download is still FLAC).
  assert.equal(routed.length, 1);
  refuse = 1;
  await routed[0].close();
  await page.locator('.connection.lost', { hasText: 'Connection lost. Trying again in 1 s' }).waitFor();
  await page.locator('.connection.ok').waitFor({ timeout: 10000 });
  assert.equal(routed.length, 3);
  noProblems('a dropped connection');

  // Each tab sees only its own progress: the first downloads a song (now as
  // FLAC) found by a search text while the second has it listed too, then
  // the second downloads its selection.
  for (const tab of [other, page]) {
    await tab.bringToFront();
    await tab.fill('#query', 'Marlow Finch - Harbour Run');
    await tab.click('button[type="submit"]');
    await row(tab, 'Harbour Run').waitFor();
  }
  const quietB = framesB.length;
  await row(page, 'Harbour Run').getByRole('button', { name: 'Download Harbour Run' }).click();
  await waitForStatus(page, 'Harbour Run', 'Done');
  assert.equal((await save(page, 'Harbour Run', 'harbour-run.flac')).format, 'flac');
  assert.equal(framesB.length, quietB, 'the second tab got progress of the first');
  assert.equal(await statusOf(other, 'Harbour Run'), '');

  const quietA = framesA.length;
  await other.bringToFront();
  await row(other, 'Harbour Run').getByRole('checkbox', { name: 'Select Harbour Run' }).check();
  await other.getByRole('button', { name: /^Download selected/ }).click();
  await waitForStatus(other, 'Harbour Run', 'Done');
  assert.equal((await save(other, 'Harbour Run', 'harbour-run-other.mp3')).format, 'mp3');
  assert.ok(framesB.length > quietB, 'the second tab got no progress of its own');
  assert.equal(framesA.length, quietA, 'the first tab got progress of the second');
  noProblems('two tabs');

  // With the last tab gone the server ends by itself.
  await browser.close();
  browser = null;
  assert.equal(await ended(server), 0, 'tunara web did not end after the last tab closed');
  noProblems('the server ends');

  // A server that listens beyond this machine: the page takes the key from
  // its address and sends it with every request, links included.
  const open = await startServer(fake, 'tunara-web-key.log', ['--host', '0.0.0.0']);
  assert.match(open.key, /^[0-9a-f]{32}$/);
  assert.equal((await fetch(`${open.base}api/version`)).status, 401);
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
  const keyed = await (await browser.newContext({ acceptDownloads: true })).newPage();
  watch(keyed, 'tab with a key');
  await readyPage(keyed, `${open.base}?key=${open.key}`);
  assert.match(await keyed.locator('.version').textContent(), /4\.2\.10/);
  await keyed.fill('#query', fake.TUNARA_FAKE_PLAYLIST);
  await keyed.click('button[type="submit"]');
  await row(keyed, 'Night Bus').waitFor();
  await row(keyed, 'Night Bus').getByRole('button', { name: 'Download Night Bus' }).click();
  await waitForStatus(keyed, 'Night Bus', 'Done');
  assert.equal((await save(keyed, 'Night Bus', 'with-key.mp3')).format, 'mp3');
  await keyed.getByRole('button', { name: 'Settings', exact: true }).click();
  await keyed.locator('#opt-format').waitFor();
  await browser.close();
  browser = null;
  assert.equal(await ended(open.server), 0, 'the server with a key did not end after its tab closed');
  noProblems('a server with a key');
}

try {
  await main();
  console.log('The browser interface works.');
  await cleanUp();
} catch (error) {
  console.error(error && error.stack ? error.stack : error);
  console.error(`Screenshots, saved files and the logs are in ${OUT}`);
  await cleanUp();
  process.exit(1);
}
