// The page: a search field, the tab's list of songs with their downloads,
// and the tab's settings. Progress comes over the tab's WebSocket; each
// song's download is one request, a few at a time.
import { html, render, useEffect, useMemo, useRef, useState } from '../vendor/htm-preact.js';
import { api, fileLink, socketAddress } from './api.js';
import { lookupsOf } from './query.js';
import { loadList, ownClientId, saveList } from './session.js';
import { Settings } from './settings.js';
import { SongRow } from './songs.js';
import { TabSocket } from './socket.js';

// Downloads the page asks for at once; the server has its own limit, and
// the browser keeps connections free for everything else.
const PARALLEL = 3;
const CHANGES_KEY = 'tunara.settingsChanges';

const CLIENT_ID = await ownClientId();
const fileHref = (path) => fileLink(CLIENT_ID, path);

function storedChanges() {
  try {
    return JSON.parse(sessionStorage.getItem(CHANGES_KEY) || '{}') || {};
  } catch (error) {
    return {};
  }
}

// The failed links, also when the clipboard refused them: then they stand
// selected, once, for the keyboard's copy.
function CopiedLinks({ copied }) {
  const area = useRef(null);
  useEffect(() => {
    if (!copied.done && area.current) {
      area.current.focus();
      area.current.select();
    }
  }, [copied]);
  return html`<div class="copied">
    <label for="failed-links">${copied.done
      ? 'Copied to the clipboard:'
      : 'The clipboard was not available; copy the links from here:'}</label>
    <textarea id="failed-links" ref=${area} readonly rows=${Math.min(6, copied.text.split('\n').length)}
      value=${copied.text}></textarea>
  </div>`;
}

function App() {
  const [rows, setRows] = useState(loadList);
  const [query, setQuery] = useState('');
  const [looking, setLooking] = useState(false);
  const [lookupError, setLookupError] = useState('');
  const [connection, setConnection] = useState({ connected: false, retryIn: 0, first: true });
  const [ready, setReady] = useState(false);
  const [version, setVersion] = useState('');
  const [newer, setNewer] = useState(false);
  const [view, setView] = useState('songs');
  const [announcement, setAnnouncement] = useState('');
  const [problem, setProblem] = useState('');
  const [copied, setCopied] = useState(null);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const readyRef = useRef(false);
  const running = useRef(0);
  const waiting = useRef([]);

  const change = (url, update) =>
    setRows((list) => list.map((row) => (row.song.url === url ? { ...row, ...update(row) } : row)));

  useEffect(() => saveList(rows), [rows]);

  useEffect(() => {
    api.version().then(setVersion, () => {});
    api.checkUpdate().then((answer) => setNewer(answer === true), () => {});
    const socket = new TabSocket(socketAddress(CLIENT_ID), async (state) => {
      setConnection({ ...state, first: false });
      if (!state.connected) {
        readyRef.current = false;
        setReady(false);
        return;
      }
      // The server makes a new client with its start-up settings for every
      // connection: the tab's own changes go to it again first.
      const changes = storedChanges();
      setProblem('');
      if (Object.keys(changes).length) {
        try {
          await api.updateSettings(CLIENT_ID, changes);
        } catch (error) {
          setProblem(`Your settings could not be given to the server again (${error.detail}). ` +
            'Downloads use its start-up settings; open Settings to set them again.');
        }
      }
      readyRef.current = true;
      setReady(true);
      pump();
    }, (message) => {
      const url = message && message.song && message.song.url;
      if (!url || !rowsRef.current.some((row) => row.song.url === url)) return;
      change(url, (row) => {
        // A row that is not on its way (a reload cut it off) stays as it is.
        if (row.state !== 'running' && row.state !== 'queued') return {};
        return { state: 'running', status: message.message, progress: Number(message.progress) || 0 };
      });
    });
    return () => socket.close();
  }, []);

  // Starts waiting downloads while there is room.
  function pump() {
    while (readyRef.current && running.current < PARALLEL && waiting.current.length) {
      const url = waiting.current.shift();
      running.current += 1;
      change(url, () => ({ state: 'running', status: '', progress: 0, error: null }));
      api.download(CLIENT_ID, url).then((path) => {
        change(url, (row) => ({ state: 'done', file: path, progress: 100,
          status: row.status === 'Skipped' ? 'Skipped' : 'Done' }));
        const row = rowsRef.current.find((r) => r.song.url === url);
        setAnnouncement(`${row ? row.song.name : 'A song'}: Done`);
      }, (error) => {
        change(url, () => ({ state: 'failed', status: 'Error', error: error.detail || String(error) }));
        const row = rowsRef.current.find((r) => r.song.url === url);
        setAnnouncement(`${row ? row.song.name : 'A song'}: Error`);
      }).finally(() => {
        running.current -= 1;
        pump();
      });
    }
  }

  function download(urls) {
    const fresh = urls.filter((url) => !waiting.current.includes(url) &&
      rowsRef.current.some((row) => row.song.url === url && row.state !== 'queued' && row.state !== 'running'));
    if (!fresh.length) return;
    setRows((list) => list.map((row) => (fresh.includes(row.song.url)
      ? { ...row, state: 'queued', status: '', progress: 0, error: null, batch: true }
      : { ...row, batch: row.state === 'queued' || row.state === 'running' ? row.batch : false })));
    waiting.current.push(...fresh);
    setTimeout(pump, 0);
  }

  async function lookUp(event) {
    event.preventDefault();
    const lookups = lookupsOf(query);
    if (!lookups.length || looking) return;
    setLooking(true);
    setLookupError('');
    const problems = [];
    let found = 0;
    for (const lookup of lookups) {
      try {
        const songs = lookup.kind === 'link' ? await api.lookUpLink(lookup.text) : await api.search(lookup.text);
        const usable = (Array.isArray(songs) ? songs : []).filter((song) => song && song.url);
        found += usable.length;
        setRows((list) => {
          const known = new Set(list.map((row) => row.song.url));
          const added = [];
          for (const song of usable) {
            if (known.has(song.url)) continue;
            known.add(song.url);
            added.push({ song, state: 'idle', status: '', progress: 0, file: null, error: null, selected: false });
          }
          return [...list, ...added];
        });
        if (!usable.length) problems.push(`Nothing found for ${lookup.text}.`);
      } catch (error) {
        problems.push(lookups.length > 1 ? `${lookup.text}: ${error.detail}` : error.detail);
      }
    }
    setLooking(false);
    setLookupError(problems.join(' '));
    setAnnouncement(`${found} song${found === 1 ? '' : 's'} found.`);
    if (!problems.length) setQuery('');
  }

  const failed = rows.filter((row) => row.state === 'failed');
  const selected = rows.filter((row) => row.selected);
  const batch = rows.filter((row) => row.batch);
  const overall = useMemo(() => {
    if (!batch.length) return null;
    const finished = batch.filter((row) => row.state === 'done' || row.state === 'failed').length;
    const sum = batch.reduce((total, row) =>
      total + (row.state === 'done' || row.state === 'failed' ? 100 : row.state === 'running' ? row.progress || 0 : 0), 0);
    return { finished, total: batch.length, percent: sum / batch.length };
  }, [rows]);
  const busy = rows.some((row) => row.state === 'queued' || row.state === 'running');

  async function copyFailed() {
    const text = failed.map((row) => row.song.url).join('\n');
    try {
      await navigator.clipboard.writeText(text);
      setCopied({ text, done: true });
      setAnnouncement(`${failed.length} link${failed.length === 1 ? '' : 's'} copied.`);
    } catch (error) {
      // Refused (no permission, a headless browser): the links stand
      // selected in a text area for the keyboard's copy.
      setCopied({ text, done: false });
    }
  }

  const connectionText = connection.connected
    ? 'Connected'
    : connection.first ? 'Connecting…' : `Connection lost. Trying again in ${connection.retryIn} s…`;

  return html`
    <header class="top">
      <div class="brand">
        <img src="favicon.svg" alt="" width="28" height="28" />
        <h1>Tunara</h1>
        ${version ? html`<span class="version">version ${version}</span>` : ''}
      </div>
      <nav aria-label="Views">
        <button type="button" class=${view === 'songs' ? 'tab on' : 'tab'} aria-pressed=${view === 'songs'}
          onClick=${() => setView('songs')}>Songs</button>
        <button type="button" class=${view === 'settings' ? 'tab on' : 'tab'} aria-pressed=${view === 'settings'}
          onClick=${() => setView('settings')}>Settings</button>
      </nav>
      <p class=${`connection ${connection.connected ? 'ok' : 'lost'}`} role="status">${connectionText}</p>
    </header>
    ${newer ? html`<p class="notice update" role="note">A newer version of tunara is available.</p>` : ''}
    ${problem ? html`<p class="notice problem" role="alert">${problem}</p>` : ''}
    <main>
      <section hidden=${view !== 'songs'} aria-label="Songs">
        <form class="search" onSubmit=${lookUp} role="search">
          <label for="query">Spotify link or search</label>
          <div class="search-row">
            <textarea id="query" rows="1" value=${query} placeholder="A Spotify link, or an artist and a title"
              autocomplete="off" spellcheck="false"
              onInput=${(e) => setQuery(e.currentTarget.value)}
              onKeyDown=${(e) => { if (e.key === 'Enter' && !e.shiftKey) lookUp(e); }}></textarea>
            <button type="submit" disabled=${looking || !query.trim()}>Find</button>
          </div>
          <p class="hint">Paste one link, several links (one per line) or type an artist and a title.</p>
          ${looking ? html`<p class="looking" role="status"><span class="spinner" aria-hidden="true"></span> Looking up…</p>` : ''}
          ${lookupError ? html`<p class="error" role="alert">${lookupError}</p>` : ''}
        </form>

        ${rows.length ? html`
          <div class="toolbar" role="group" aria-label="Downloads">
            <button type="button" onClick=${() => download(rows.filter((r) => r.state === 'idle').map((r) => r.song.url))}
              disabled=${!rows.some((r) => r.state === 'idle')}>Download all</button>
            <button type="button" onClick=${() => download(selected.map((r) => r.song.url))}
              disabled=${!selected.length}>Download selected${selected.length ? ` (${selected.length})` : ''}</button>
            <button type="button" onClick=${() => download(failed.map((r) => r.song.url))}
              disabled=${!failed.length}>Retry failed</button>
            <button type="button" onClick=${copyFailed} disabled=${!failed.length}>Copy failed links</button>
            <label class="all"><input type="checkbox"
              checked=${rows.length > 0 && selected.length === rows.length}
              onChange=${(e) => { const on = e.currentTarget.checked; setRows((list) => list.map((r) => ({ ...r, selected: on }))); }} />
              Select all</label>
            <button type="button" class="quiet" disabled=${busy}
              onClick=${() => { setRows([]); setCopied(null); }}>Clear list</button>
          </div>
          ${copied && failed.length ? html`<${CopiedLinks} copied=${copied} />` : ''}
          ${overall ? html`<div class="overall">
            <div class="bar" role="progressbar" aria-label="All downloads" aria-valuemin="0" aria-valuemax="100"
              aria-valuenow=${Math.round(overall.percent)}><span style=${`width: ${overall.percent}%`}></span></div>
            <span class="count">${overall.finished} of ${overall.total} finished${failed.length ? `, ${failed.length} failed` : ''}</span>
          </div>` : ''}
          <ul class="songs" aria-label="Songs of this tab">
            ${rows.map((row) => html`<${SongRow} key=${row.song.url} row=${row} fileHref=${fileHref}
              onToggle=${(on) => change(row.song.url, () => ({ selected: on }))}
              onDownload=${() => download([row.song.url])} />`)}
          </ul>` : html`<p class="empty">No songs yet. Paste a link above to list its songs.</p>`}
      </section>
      <section hidden=${view !== 'settings'} aria-label="Settings">
        <p class="hint">These settings are this tab's own; they apply to its next downloads.</p>
        <${Settings} clientId=${CLIENT_ID} ready=${ready} onSaved=${(changes, model) => {
          const all = { ...storedChanges(), ...changes };
          for (const key of Object.keys(all)) {
            if (model[key] && JSON.stringify(model[key].default) === JSON.stringify(all[key])) delete all[key];
          }
          sessionStorage.setItem(CHANGES_KEY, JSON.stringify(all));
        }} />
      </section>
    </main>
    <footer><span>Tab ${CLIENT_ID}</span></footer>
    <div class="hidden" aria-live="polite" id="announcer">${announcement}</div>`;
}

render(html`<${App} />`, document.getElementById('app'));
