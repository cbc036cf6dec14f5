// The page's own rules that need no browser, run by node's test runner:
// what the search field's text turns into, which setting a refusal names,
// and the texts of a song row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lookupsOf } from '../../web-ui/dist/app/query.js';
import { labelOf, refusedKey } from '../../web-ui/dist/app/settings.js';
import { duration, statusText } from '../../web-ui/dist/app/songs.js';

const PLAYLIST = 'https://open.spotify.com/playlist/37i9dQZF1DXcBWIGoYBM5M';
const TRACK = 'https://open.spotify.com/intl-de/track/4cOdK2wGLETKBW3PvgPWqT?si=abc';
const VIDEO = 'https://www.youtube.com/watch?v=dQw4w9WgXcQ';

test('the search field: links to the link lookup, other text to the search', () => {
  const cases = [
    ['', []],
    ['   ', []],
    [PLAYLIST, [['link', PLAYLIST]]],
    [`  ${TRACK}\n`, [['link', TRACK]]],
    ['https://open.spotify.com/artist/0OdUWJ0sBjDrqHygGUXeCF', [['link', 'https://open.spotify.com/artist/0OdUWJ0sBjDrqHygGUXeCF']]],
    ['https://open.spotify.com/user/someone', [['search', 'https://open.spotify.com/user/someone']]],
    ['Marlow Finch - Paper Moons', [['search', 'Marlow Finch - Paper Moons']]],
    [VIDEO, [['search', VIDEO]]],
    // A pasted block of links, looked up one by one in its order.
    [`${PLAYLIST}\n${VIDEO}\r\n  ${TRACK}`, [['link', PLAYLIST], ['search', VIDEO], ['link', TRACK]]],
    // Words beside a link make it a search text as a whole.
    [`${TRACK} live version`, [['search', `${TRACK} live version`]]],
  ];
  for (const [input, expected] of cases) {
    assert.deepEqual(lookupsOf(input).map(({ kind, text }) => [kind, text]), expected, JSON.stringify(input));
  }
});

test('a refused update is shown at the setting it speaks of', () => {
  const cases = [
    ['anything at all', ['format'], 'format'],
    ['The setting \'threads\' cannot be a decimal number.', ['format', 'threads'], 'threads'],
    ['The extraction_args setting cannot take "--exec"', ['ffmpeg_args', 'extraction_args'], 'extraction_args'],
    // A key inside another key's name is not named by it.
    ['The setting \'detect_formats\' cannot be an object.', ['format', 'detect_formats'], 'detect_formats'],
    ['The settings are not valid JSON', ['format', 'threads'], null],
  ];
  for (const [detail, sent, key] of cases) assert.equal(refusedKey(detail, sent), key, detail);
  assert.equal(labelOf('only_verified_results'), 'Only verified results');
});

test('a row shows the duration and the state of its download', () => {
  const durations = [[201, '3:21'], [59.6, '1:00'], [0, '0:00'], [null, ''], [-3, ''], [undefined, '']];
  for (const [seconds, text] of durations) assert.equal(duration(seconds), text, String(seconds));
  const states = [
    [{ state: 'idle' }, ''],
    [{ state: 'queued' }, 'Waiting'],
    [{ state: 'running', status: '' }, 'Starting'],
    [{ state: 'running', status: 'Embedding metadata' }, 'Embedding metadata'],
    [{ state: 'done', status: 'Skipped' }, 'Skipped'],
    [{ state: 'done', status: 'Embedding metadata' }, 'Done'],
    [{ state: 'failed', status: 'Error' }, 'Error'],
  ];
  for (const [row, text] of states) assert.equal(statusText(row), text, JSON.stringify(row));
});
