// The server's API as the page uses it. A server that listens beyond this
// machine wants its key with every request: it comes in the address the
// server printed (?key=...), goes as a header with every fetch and as a
// query parameter where no header can go (the WebSocket, saved-file links).

let key = null;
function accessKey() {
  if (key === null) {
    key = new URLSearchParams(location.search).get('key') || sessionStorage.getItem('tunara.key') || '';
    if (key) sessionStorage.setItem('tunara.key', key);
  }
  return key;
}

// An error answer of the server, with its `detail` text.
export class ApiError extends Error {
  constructor(status, detail) {
    super(detail);
    this.status = status;
    this.detail = detail;
  }
}

function withKey(query) {
  const all = new URLSearchParams(query);
  if (accessKey()) all.set('key', accessKey());
  return all.toString();
}

async function call(method, path, query = {}, body = undefined) {
  const headers = {};
  if (accessKey()) headers['X-Tunara-Key'] = accessKey();
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const search = new URLSearchParams(query).toString();
  let response;
  try {
    response = await fetch(path + (search ? '?' + search : ''), {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (error) {
    throw new ApiError(0, 'The server cannot be reached. Is tunara web still running?');
  }
  const text = await response.text();
  let value = null;
  try {
    value = text ? JSON.parse(text) : null;
  } catch (error) {
    value = text;
  }
  if (!response.ok) {
    const detail = value && typeof value === 'object' && value.detail ? value.detail : text;
    throw new ApiError(response.status, detail || `The server answered ${response.status}.`);
  }
  return value;
}

export const api = {
  version: () => call('GET', '/api/version'),
  checkUpdate: () => call('GET', '/api/check_update'),
  lookUpLink: (url) => call('GET', '/api/url', { url }),
  search: (query) => call('GET', '/api/songs/search', { query }),
  download: (clientId, url) => call('POST', '/api/download/url', { client_id: clientId, url }),
  optionsModel: () => call('GET', '/api/options_model'),
  settings: (clientId) => call('GET', '/api/settings', { client_id: clientId }),
  updateSettings: (clientId, changes) =>
    call('POST', '/api/settings/update', { client_id: clientId }, changes),
};

// The link that saves a finished file of this tab.
export function fileLink(clientId, path) {
  return '/api/download/file?' + withKey({ file: path, client_id: clientId });
}

export function socketAddress(clientId) {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}/api/ws?${withKey({ client_id: clientId })}`;
}
