// One row of the tab's list: the song, its state and what can be done with it.
import { html } from '../vendor/htm-preact.js';

export function duration(seconds) {
  if (typeof seconds !== 'number' || !isFinite(seconds) || seconds < 0) return '';
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function artistsOf(song) {
  return (song.artists && song.artists.length ? song.artists : [song.artist]).filter(Boolean).join(', ');
}

// The text beside a row's bar.
export function statusText(row) {
  switch (row.state) {
    case 'queued': return 'Waiting';
    case 'running': return row.status || 'Starting';
    case 'done': return row.status === 'Skipped' ? 'Skipped' : 'Done';
    case 'failed': return 'Error';
    default: return '';
  }
}

// The server's answer for a download that gave no file names only the
// song; the page adds what a person can do about it.
function bareFailure(row) {
  return /^Error downloading: /.test(row.error || '') &&
    row.error.endsWith(`${row.song.artist} - ${row.song.name}`);
}

export function SongRow({ row, fileHref, onToggle, onDownload }) {
  const { song } = row;
  const title = song.name || 'Untitled';
  const busy = row.state === 'queued' || row.state === 'running';
  const status = statusText(row);
  const progress = row.state === 'done' ? 100 : Math.max(0, Math.min(100, row.progress || 0));
  return html`
    <li class=${`song state-${row.state}`} data-url=${song.url}>
      <input type="checkbox" class="pick" checked=${!!row.selected}
        aria-label=${`Select ${title}`} onChange=${(e) => onToggle(e.currentTarget.checked)} />
      ${song.cover_url
        ? html`<img class="cover" src=${song.cover_url} alt="" width="56" height="56" loading="lazy" />`
        : html`<span class="cover none" aria-hidden="true">♪</span>`}
      <div class="about">
        <p class="title">
          <span>${title}</span>
          ${song.explicit ? html`<abbr class="explicit" title="Explicit">E</abbr><span class="hidden"> (explicit)</span>` : ''}
        </p>
        <p class="artists">${artistsOf(song)}</p>
        <p class="album">${song.album_name || ''}${song.duration ? html` · <span class="duration">${duration(song.duration)}</span>` : ''}</p>
      </div>
      <div class="progress" hidden=${row.state === 'idle'}>
        <div class="bar" role="progressbar" aria-label=${`Progress of ${title}`}
          aria-valuemin="0" aria-valuemax="100" aria-valuenow=${Math.round(progress)}>
          <span style=${`width: ${progress}%`}></span>
        </div>
        <span class="status">${busy ? html`<span class="spinner small" aria-hidden="true"></span>` : ''}${status}</span>
        ${row.state === 'failed' && row.error ? html`<p class="why">${row.error}</p>` : ''}
        ${row.state === 'failed' && bareFailure(row) ? html`<p class="hint">No source had the song, or its download
          failed; the server's log says which. Retry later.</p>` : ''}
      </div>
      <div class="actions">
        ${row.state === 'done' && row.file
          ? html`<a class="button save" href=${fileHref(row.file)} download
              aria-label=${`Save the file of ${title}`}>Save file</a>`
          : ''}
        ${row.state === 'failed'
          ? html`<button type="button" class="retry" onClick=${onDownload}
              aria-label=${`Retry ${title}`}>Retry</button>`
          : ''}
        ${row.state === 'idle' || row.state === 'done'
          ? html`<button type="button" class=${row.state === 'done' ? 'quiet download' : 'download'}
              onClick=${onDownload} aria-label=${`Download ${title}`}>${row.state === 'done' ? 'Again' : 'Download'}</button>`
          : ''}
      </div>
    </li>`;
}
