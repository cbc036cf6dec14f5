// The tab's settings, as a form built from the server's description of its
// options: a checkbox for a switch, a number field for a whole number, a
// choice list where the option has choices, several choices for a list
// option, a text field otherwise. Only the downloader settings the tab
// has can be changed here; the rest belong to the server's start.
import { html, useEffect, useState } from '../vendor/htm-preact.js';
import { api } from './api.js';

// Settings the tab has but that the server's update leaves alone.
const NOT_UPDATED = ['ignore_albums', 'm3u_output', 'load_config'];

const same = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

export function labelOf(key) {
  const words = key.replace(/_/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// The setting a refusal speaks of: the only one sent, else the one it names.
export function refusedKey(detail, sent) {
  if (sent.length === 1) return sent[0];
  const text = String(detail);
  return sent.find((key) => new RegExp(`(^|[^a-z_])${key}([^a-z_]|$)`).test(text)) || null;
}

function Field({ name, entry, value, onChange, error, changed, onReset }) {
  const id = `opt-${name}`;
  const help = `${id}-help`;
  const err = `${id}-error`;
  const described = [entry.help ? help : '', error ? err : ''].filter(Boolean).join(' ') || undefined;
  const invalid = error ? 'true' : undefined;
  let control;
  if (entry.type === 'bool') {
    control = html`<input id=${id} type="checkbox" checked=${!!value} aria-describedby=${described}
      aria-invalid=${invalid} onChange=${(e) => onChange(e.currentTarget.checked)} />`;
  } else if (entry.type === 'list' && Array.isArray(entry.choices)) {
    const chosen = Array.isArray(value) ? value : [];
    control = html`<fieldset id=${id} class="choices" aria-describedby=${described} aria-invalid=${invalid}>
      <legend class="hidden">${labelOf(name)}</legend>
      ${entry.choices.map((choice) => html`
        <label class="choice"><input type="checkbox" name=${name} value=${choice}
          checked=${chosen.includes(choice)}
          onChange=${(e) => onChange(e.currentTarget.checked
            ? [...chosen, choice]
            : chosen.filter((c) => c !== choice))} /> ${choice}</label>`)}
    </fieldset>`;
  } else if (Array.isArray(entry.choices)) {
    const known = entry.choices.map(String);
    const shown = value === null || value === undefined ? '' : String(value);
    control = html`<select id=${id} aria-describedby=${described} aria-invalid=${invalid}
      onChange=${(e) => {
        const picked = e.currentTarget.value;
        onChange(picked === '' ? null : entry.choices[known.indexOf(picked)] ?? picked);
      }}>
      ${!known.includes(shown) ? html`<option value=${shown}>${shown || '(not set)'}</option>` : ''}
      ${known.map((choice) => html`<option value=${choice} selected=${choice === shown}>${choice}</option>`)}
    </select>`;
  } else if (entry.type === 'int') {
    control = html`<input id=${id} type="number" step="1" inputmode="numeric"
      value=${value ?? ''} aria-describedby=${described} aria-invalid=${invalid}
      onInput=${(e) => onChange(e.currentTarget.value === '' ? null : e.currentTarget.valueAsNumber)} />`;
  } else {
    const secret = name === 'genius_token';
    const text = Array.isArray(value) ? value.join(', ') : value ?? '';
    control = html`<input id=${id} type=${secret ? 'password' : 'text'} autocomplete="off"
      spellcheck="false" value=${text} aria-describedby=${described} aria-invalid=${invalid}
      onInput=${(e) => onChange(e.currentTarget.value)} />`;
  }
  const wide = entry.type === 'list' ? ' wide' : '';
  const bool = entry.type === 'bool';
  return html`
    <div class=${`field${wide}${changed ? ' changed' : ''}${error ? ' refused' : ''}`} data-key=${name}>
      <div class="label-row">
        ${bool ? control : ''}
        ${entry.type === 'list'
          ? html`<span class="label" id=${`${id}-label`}>${labelOf(name)}</span>`
          : html`<label class="label" for=${id}>${labelOf(name)}</label>`}
        ${changed
          ? html`<span class="badge">changed</span>
            <button type="button" class="link" onClick=${onReset}
              aria-label=${`Reset ${labelOf(name)} to its default`}>Reset</button>`
          : ''}
      </div>
      ${bool ? '' : control}
      ${error ? html`<p class="field-error" id=${err} role="alert">${error}</p>` : ''}
      ${entry.help ? html`<p class="help" id=${help}>${entry.help}</p>` : ''}
    </div>`;
}

export function Settings({ clientId, ready, onSaved }) {
  const [model, setModel] = useState(null);
  const [current, setCurrent] = useState(null);
  const [form, setForm] = useState({});
  const [errors, setErrors] = useState({});
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    api.optionsModel().then(setModel, (error) => setNote(error.detail || String(error)));
  }, []);
  useEffect(() => {
    if (!ready) return;
    api.settings(clientId).then((settings) => {
      setCurrent(settings);
      setForm(settings);
      setErrors({});
    }, (error) => setNote(error.detail || String(error)));
  }, [ready, clientId]);

  if (!model || !current) {
    return html`<p class="quiet-text" role="status">${note || 'Loading the settings…'}</p>`;
  }
  const fields = Object.entries(model).filter(([key]) => key in current && !NOT_UPDATED.includes(key));
  const pending = fields.map(([key]) => key).filter((key) => !same(form[key], current[key]));

  const save = async (event) => {
    event.preventDefault();
    const changes = {};
    const local = {};
    for (const key of pending) {
      const value = form[key];
      if (model[key].type === 'int' && (value === null || !Number.isInteger(value))) {
        local[key] = 'Enter a whole number.';
      }
      changes[key] = value;
    }
    if (Object.keys(local).length) {
      setErrors(local);
      return;
    }
    if (!pending.length) {
      setNote('Nothing to save.');
      return;
    }
    setBusy(true);
    setNote('');
    try {
      const settings = await api.updateSettings(clientId, changes);
      setCurrent(settings);
      setForm(settings);
      setErrors({});
      setNote('Saved. Downloads from now on use these settings.');
      onSaved(changes, model);
    } catch (error) {
      const key = error.status === 422 ? refusedKey(error.detail, pending) : null;
      if (key) {
        setErrors({ [key]: error.detail });
        document.getElementById(`opt-${key}`)?.focus();
      } else {
        setNote(error.detail || String(error));
      }
    } finally {
      setBusy(false);
    }
  };

  return html`
    <form class="settings" onSubmit=${save} novalidate>
      <div class="fields">
        ${fields.map(([key, entry]) => html`<${Field} key=${key} name=${key} entry=${entry}
          value=${form[key]} error=${errors[key]}
          changed=${!same(form[key], entry.default)}
          onChange=${(value) => {
            setForm({ ...form, [key]: value });
            if (errors[key]) setErrors({ ...errors, [key]: undefined });
          }}
          onReset=${() => {
            setForm({ ...form, [key]: entry.default });
            setErrors({ ...errors, [key]: undefined });
          }} />`)}
      </div>
      <div class="form-actions">
        <button type="submit" disabled=${busy}>Save settings</button>
        <button type="button" class="quiet" disabled=${busy || !pending.length}
          onClick=${() => { setForm(current); setErrors({}); }}>Undo unsaved changes</button>
        <span class="note" role="status">${note}${pending.length ? ` ${pending.length} unsaved change${pending.length > 1 ? 's' : ''}.` : ''}</span>
      </div>
    </form>`;
}
