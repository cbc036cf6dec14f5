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
