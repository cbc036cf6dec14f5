// What a tab keeps across reloads, in its sessionStorage: its client id
// (the server names the tab's download folder after it) and its list of
// songs with their states. Another tab has its own of both.

const ID_KEY = 'tunara.clientId';
const LIST_KEY = 'tunara.songs';

// "tab-" and 20 hexadecimal digits: a usable folder name on every system.
// getRandomValues works on plain http too, where randomUUID does not.
function newClientId() {
  const bytes = crypto.getRandomValues(new Uint8Array(10));
  return 'tab-' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function clientId() {
  let id = sessionStorage.getItem(ID_KEY);
  if (!id || !/^[A-Za-z0-9_-]+$/.test(id)) {
    id = newClientId();
    sessionStorage.setItem(ID_KEY, id);
  }
  return id;
}

// A duplicated tab starts with a copy of the sessionStorage and so with the
// id of the tab it was copied from; two tabs with one id would take each
// other's place at the server. So a tab first asks the others of this
// origin whether its id is taken and, when it is, makes one of its own
// (the copied list stays, without the other tab's files). Then it answers
// for its id itself.
export async function ownClientId(wait = 150) {
  let id = clientId();
  if (typeof BroadcastChannel !== 'function') return id;
  const channel = new BroadcastChannel('tunara.tabs');
  const taken = await new Promise((done) => {
    const timer = setTimeout(() => done(false), wait);
    channel.onmessage = (event) => {
      if (event.data && event.data.taken === id) {
        clearTimeout(timer);
        done(true);
      }
    };
    channel.postMessage({ asks: id });
  });
  if (taken) {
    id = newClientId();
    sessionStorage.setItem(ID_KEY, id);
    saveList(loadList().map((row) => (row.state === 'idle' || row.state === 'failed'
      ? row
      : { ...row, state: 'idle', status: '', progress: 0, file: null, batch: false })));
  }
  channel.onmessage = (event) => {
    if (event.data && event.data.asks === id) channel.postMessage({ taken: id });
  };
  return id;
}

// Songs that were waiting or on their way when the tab went away were cut
// off from their answer: they come back as not downloaded.
export function loadList() {
  try {
    const rows = JSON.parse(sessionStorage.getItem(LIST_KEY) || '[]');
    if (!Array.isArray(rows)) return [];
    return rows
      .filter((row) => row && row.song && row.song.url)
      .map((row) => (row.state === 'queued' || row.state === 'running'
        ? { ...row, state: 'idle', status: '', progress: 0 }
        : row));
  } catch (error) {
    return [];
  }
}

export function saveList(rows) {
  try {
    sessionStorage.setItem(LIST_KEY, JSON.stringify(rows));
  } catch (error) {
    // A full storage only costs the list after a reload.
  }
}
