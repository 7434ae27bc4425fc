// SPDX-License-Identifier: MIT
// The page: its fields become the options of `quorvin-calc plan`, the planner (the same C++,
// compiled to WebAssembly) answers with that command's own working and messages, and the
// address's fragment keeps the options so a plan can be bookmarked.
'use strict';

const TEXT = {
  en: {
    title: 'Quorvin planner',
    intro: 'The video bitrate that fills a target size, in exact bytes, and the other way round. ' +
      'Worked out in this page: nothing is sent anywhere.',
    language: 'Language',
    solve: 'Solve for',
    'solve-video': 'the video bitrate',
    'solve-size': 'the file size for a bitrate',
    'solve-duration': 'the running time for a bitrate',
    running: 'Running time',
    'running-clock': 'H:MM:SS or seconds',
    'running-frames': 'frames',
    duration: 'Running time (H:MM:SS or seconds)',
    frames: 'Frames',
    fps: 'Frame rate (frames/s)',
    target: 'Target',
    'target-kind': 'Size or medium',
    'target-size': 'a size',
    size: 'Size',
    unit: 'Unit',
    'unit-in-number': '(in the size)',
    video: 'Video',
    'video-value': 'Video',
    'video-rate': 'Video bitrate (kbit/s)',
    'video-kind': 'Given as',
    kbps: 'kbit/s',
    bytes: 'bytes of a stream',
    measured: 'measured bytes',
    audio: 'Audio tracks',
    'no-audio': 'No audio track.',
    'add-track': 'Add a track',
    track: 'Track',
    'track-kind': 'Given as',
    'track-kbps': 'Bitrate (kbit/s)',
    'track-bytes': 'Size (bytes)',
    codec: 'Codec',
    rate: 'Sample rate (samples/s)',
    remove: 'Remove',
    extra: 'Extra bytes (subtitles, attachments, chapters)',
    container: 'Container',
    none: 'none (the streams alone)',
    margin: 'Margin kept free (%)',
    result: 'Result',
    stale: 'Stale: these are the figures of the last plan the planner took.',
    'headline-video': 'Video bitrate',
    'headline-size': 'File size',
    'headline-duration': 'Longest running time',
    copy: 'Copy the figure',
    'copy-ffmpeg': 'Copy ffmpeg\u2019s arguments',
    copied: 'Copied.',
    'copy-failed': 'The browser did not allow copying.',
    working: 'Working',
    noscript: 'The planner runs in this page and needs JavaScript.',
    'not-loaded': 'The planner could not start in this browser.',
  },
  it: {
    title: 'Pianificatore Quorvin',
    intro: 'Il bitrate video che riempie una dimensione obiettivo, al byte, e il contrario. ' +
      'Calcolato in questa pagina: non viene inviato nulla.',
    language: 'Lingua',
    solve: 'Calcola',
    'solve-video': 'il bitrate video',
    'solve-size': 'la dimensione del file per un bitrate',
    'solve-duration': 'la durata per un bitrate',
    running: 'Durata',
    'running-clock': 'H:MM:SS o secondi',
    'running-frames': 'fotogrammi',
    duration: 'Durata (H:MM:SS o secondi)',
    frames: 'Fotogrammi',
    fps: 'Frequenza dei fotogrammi (fotogrammi/s)',
    target: 'Obiettivo',
    'target-kind': 'Dimensione o supporto',
    'target-size': 'una dimensione',
    size: 'Dimensione',
    unit: 'Unità',
    'unit-in-number': '(nella dimensione)',
    video: 'Video',
    'video-value': 'Video',
    'video-rate': 'Bitrate video (kbit/s)',
    'video-kind': 'Espresso in',
    kbps: 'kbit/s',
    bytes: 'byte di un flusso',
    measured: 'byte misurati',
    audio: 'Tracce audio',
    'no-audio': 'Nessuna traccia audio.',
    'add-track': 'Aggiungi una traccia',
    track: 'Traccia',
    'track-kind': 'Espressa in',
    'track-kbps': 'Bitrate (kbit/s)',
    'track-bytes': 'Dimensione (byte)',
    codec: 'Codec',
    rate: 'Frequenza di campionamento (campioni/s)',
    remove: 'Rimuovi',
    extra: 'Byte in più (sottotitoli, allegati, capitoli)',
    container: 'Contenitore',
    none: 'nessuno (solo i flussi)',
    margin: 'Margine lasciato libero (%)',
    result: 'Risultato',
    stale: 'Non aggiornati: sono i valori dell\u2019ultimo piano accettato.',
    'headline-video': 'Bitrate video',
    'headline-size': 'Dimensione del file',
    'headline-duration': 'Durata massima',
    copy: 'Copia il valore',
    'copy-ffmpeg': 'Copia gli argomenti di ffmpeg',
    copied: 'Copiato.',
    'copy-failed': 'Il browser non ha permesso di copiare.',
    working: 'Calcolo',
    noscript: 'Il pianificatore funziona in questa pagina e richiede JavaScript.',
    'not-loaded': 'Il pianificatore non si è avviato in questo browser.',
  },
};

const $ = (id) => document.getElementById(id);

let planner = null; // the compiled planner's calls
let lists = null; // what the planner knows: containers, codecs, units, presets, defaults
let language = 'en';
let lastGood = null; // the answer of the last plan the planner took
let copyFigure = '';
let copyFfmpeg = '';

function text(key) {
  return TEXT[language][key] ?? TEXT.en[key] ?? key;
}

function chooseLanguage() {
  try {
    const kept = localStorage.getItem('quorvin-language');
    if (kept && TEXT[kept]) return kept;
  } catch (e) {
    // Storage refused (a private window, a file:// policy): the browser's language decides.
  }
  for (const tag of navigator.languages || [navigator.language || 'en']) {
    const base = String(tag).toLowerCase().split('-')[0];
    if (TEXT[base]) return base;
  }
  return 'en';
}

function applyLanguage() {
  document.documentElement.lang = language;
  $('lang').value = language;
  for (const element of document.querySelectorAll('[data-t]')) {
    element.textContent = text(element.dataset.t);
  }
  for (const option of $('container').options) {
    if (option.value === 'none') option.textContent = text('none');
  }
  $('target-unit').options[0].textContent = text('unit-in-number');
  renumberTracks();
  showMode();
  if (lastGood) showFigures(lastGood);
}

function fillSelect(select, values, label = (value) => value) {
  for (const value of values) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = label(value);
    select.append(option);
  }
}

function setUpChoices() {
  for (const preset of lists.presets) {
    const option = document.createElement('option');
    option.value = preset.name;
    option.textContent = `${preset.name} \u2014 ${preset.bytes} B`;
    $('target-kind').append(option);
  }
  const unit = $('target-unit');
  fillSelect(unit, [''].concat(lists.units));
  unit.value = 'MiB';
  fillSelect($('container'), lists.containers);
  $('container').value = lists.default_container;
  $('fps').placeholder = lists.default_fps;
}

// Tracks

function addTrack(kind = 'audio-track', value = '', codec = '', rate = '') {
  const row = $('track-template').content.firstElementChild.cloneNode(true);
  const codecs = row.querySelector('.codec');
  fillSelect(codecs, lists.codecs);
  row.querySelector('.kind').value = kind;
  row.querySelector('.value').value = value;
  codecs.value = codec || lists.default_codec;
  row.querySelector('.rate').value = rate;
  row.querySelector('.rate').placeholder = String(lists.default_sample_rate);
  row.querySelector('.remove').addEventListener('click', () => {
    const next = row.nextElementSibling || row.previousElementSibling;
    row.remove();
    renumberTracks();
    update();
    (next ? next.querySelector('.value') : $('add-track')).focus();
  });
  $('tracks').append(row);
  renumberTracks();
  return row;
}

// Ids and labels follow a track's place, so each label names its own field.
function renumberTracks() {
  const rows = [...$('tracks').children];
  rows.forEach((row, index) => {
    const n = index + 1;
    const id = (part) => `track-${n}-${part}`;
    const kind = row.querySelector('.kind').value;
    row.querySelector('.track-title').textContent = `${text('track')} ${n}`;
    for (const part of ['kind', 'value', 'codec', 'rate']) {
      row.querySelector(`.${part}`).id = id(part);
      const label = row.querySelector(`.l-${part}`);
      label.htmlFor = id(part);
      label.textContent = part === 'value'
        ? text(kind === 'audio-track' ? 'track-kbps' : 'track-bytes')
        : text(part === 'kind' ? 'track-kind' : part);
    }
    row.querySelector('.track-error').id = id('error');
    row.querySelector('.value').setAttribute('aria-describedby', id('error'));
    for (const option of row.querySelector('.kind').options) {
      option.textContent = text(option.dataset.t);
    }
    const remove = row.querySelector('.remove');
    remove.textContent = text('remove');
    remove.setAttribute('aria-label', `${text('remove')}: ${text('track')} ${n}`);
  });
  $('no-audio').hidden = rows.length > 0;
}

// The value of one track, as --audio-track and --audio-bytes take it: VALUE[:CODEC[:RATE]].
function trackText(row) {
  const value = row.querySelector('.value').value.trim();
  const codec = row.querySelector('.codec').value;
  const rate = row.querySelector('.rate').value.trim();
  if (rate) return `${value}:${codec}:${rate}`;
  return codec === lists.default_codec ? value : `${value}:${codec}`;
}

// Fields to options

function solve() {
  return document.querySelector('input[name=solve]:checked').value;
}

// An empty size is no target, as every other empty field is no option: not its unit alone.
function targetText() {
  const kind = $('target-kind').value;
  const number = $('target-number').value.trim();
  return kind || (number && number + $('target-unit').value);
}

// The plan as [option, value, field] rows, in the order the command is given them; field is
// where a message about that option shows.
function planOptions() {
  const mode = solve();
  const rows = [];
  const put = (option, value, field) => {
    if (value !== '') rows.push([option, value, field]);
  };
  if (mode !== 'video') rows.push(['solve', mode, null]);
  if (mode !== 'size') put('target', targetText(), 'target-error');
  if (mode !== 'duration') {
    if (document.querySelector('input[name=running]:checked').value === 'frames') {
      put('frames', $('frames').value.trim(), 'frames-error');
    } else {
      put('duration', $('duration').value.trim(), 'duration-error');
    }
  }
  put('fps', $('fps').value.trim(), 'fps-error');
  for (const row of $('tracks').children) {
    rows.push([row.querySelector('.kind').value, trackText(row), row.querySelector('.track-error').id]);
  }
  put('extra-bytes', $('extra-bytes').value.trim(), 'extra-bytes-error');
  put('container', $('container').value, 'container-error');
  if (mode !== 'size') put('margin', $('margin').value.trim(), 'margin-error');
  if (mode !== 'video') {
    const option = mode === 'size' ? $('video-kind').value : 'video-kbps';
    put(option, $('video-value').value.trim(), 'video-error');
  }
  return rows;
}

// The fragment: the command's option names without their dashes, repeated for repeated options.
function fragmentOf(rows) {
  const keep = (value) => encodeURIComponent(value).replace(/%3A/gi, ':').replace(/%2F/gi, '/');
  return rows.map(([option, value]) => `${option}=${keep(value)}`).join('&');
}

// What a page opened without a fragment shows: a film on a CD.
const FIRST_PLAN = 'target=cd-80&duration=1:32:10&audio-track=128&container=mkv';

function readFragment() {
  const rows = [];
  const fragment = location.hash.replace(/^#/, '') || FIRST_PLAN;
  for (const part of fragment.split('&')) {
    if (!part) continue;
    const eq = part.indexOf('=');
    // Without line breaks, as a text field takes a paste: the planner gets one option a line,
    // so a break in a value would give it an option of the address's choosing.
    const decode = (value) => {
      let decoded = value;
      try {
        decoded = decodeURIComponent(value.replace(/\+/g, ' '));
      } catch (e) {
        // Not percent-encoded as it should be: taken as it stands.
      }
      return decoded.replace(/[\r\n]/g, '');
    };
    rows.push([decode(eq < 0 ? part : part.slice(0, eq)), eq < 0 ? '' : decode(part.slice(eq + 1))]);
  }
  return rows;
}

// The fields set from a fragment; options the page does not show are left out.
function loadFragment() {
  const rows = readFragment();
  const value = (name) => {
    const row = rows.findLast((r) => r[0] === name);
    return row ? row[1] : null;
  };
  const mode = ['size', 'duration'].includes(value('solve')) ? value('solve') : 'video';
  document.querySelector(`input[name=solve][value=${mode}]`).checked = true;
  const target = value('target') ?? '';
  const preset = lists.presets.find((p) => p.name === target);
  $('target-kind').value = preset ? preset.name : '';
  if (!preset) {
    const unit = [...lists.units].sort((a, b) => b.length - a.length)
      .find((u) => target.endsWith(u) && /[0-9.]\s*$/.test(target.slice(0, -u.length)));
    $('target-number').value = unit ? target.slice(0, -unit.length).trim() : target;
    $('target-unit').value = unit || (target ? '' : $('target-unit').value || 'MiB');
  }
  const frames = value('frames');
  document.querySelector(`input[name=running][value=${frames !== null ? 'frames' : 'duration'}]`)
    .checked = true;
  $('frames').value = frames ?? '';
  $('duration').value = value('duration') ?? '';
  $('fps').value = value('fps') ?? '';
  $('extra-bytes').value = value('extra-bytes') ?? '';
  $('margin').value = value('margin') ?? '';
  const container = value('container');
  if (container !== null) {
    if (![...$('container').options].some((o) => o.value === container)) {
      fillSelect($('container'), [container]);
    }
    $('container').value = container;
  } else {
    $('container').value = lists.default_container;
  }
  const bytes = value('video-bytes');
  $('video-kind').value = bytes !== null && mode === 'size' ? 'video-bytes' : 'video-kbps';
  $('video-value').value = (bytes !== null && mode === 'size' ? bytes : value('video-kbps')) ?? '';
  $('tracks').replaceChildren();
  for (const [name, text] of rows) {
    if (name !== 'audio-track' && name !== 'audio-bytes') continue;
    // Split into the track's fields only where they hold it as written: a codec field that is
    // there must be one of the list, a rate field that is there must not be empty.
    const parts = text.split(':');
    const [first, codec = '', rate = ''] = parts;
    if (parts.length > 3 || (parts.length > 1 && !lists.codecs.includes(codec)) ||
        (parts.length > 2 && !rate)) {
      addTrack(name, text, lists.default_codec, ''); // the planner names what is wrong
    } else {
      addTrack(name, first, codec, rate);
    }
  }
  showMode();
}

function showMode() {
  const mode = solve();
  $('target-set').hidden = mode === 'size';
  $('margin-field').hidden = mode === 'size';
  $('running-set').hidden = mode === 'duration';
  $('video-set').hidden = mode === 'video';
  $('video-kind').parentElement.hidden = mode !== 'size';
  // Without the chooser, the label says the unit.
  $('video-value-label').textContent = text(mode === 'size' ? 'video-value' : 'video-rate');
  const frames = document.querySelector('input[name=running]:checked').value === 'frames';
  $('frames-field').hidden = !frames;
  $('duration-field').hidden = frames;
  $('target-size-field').hidden = $('target-kind').value !== '';
  const preset = lists.presets.find((p) => p.name === $('target-kind').value);
  $('target-source').textContent = preset ? `${preset.bytes} B: ${preset.source}` : '';
}

// Answers

function setError(id, message) {
  const element = $(id);
  if (!element) return;
  element.textContent = message;
  const field = document.querySelector(`[aria-describedby~="${id}"]`);
  if (field) field.setAttribute('aria-invalid', message ? 'true' : 'false');
}

function clearErrors() {
  for (const element of document.querySelectorAll('form .error')) setError(element.id, '');
}

// The headline comes from the working's last line, the answer, as text: its figures can pass
// what a JavaScript number holds exactly.
function showFigures(answer) {
  const mode = answer.figures.solve;
  const lines = answer.working.trimEnd().split('\n');
  const last = lines[lines.length - 1].slice(12);
  $('headline-label').textContent = text(`headline-${mode}`);
  const rate = mode === 'video' && last.match(/^([0-9]+) bit\/s = ([0-9]+) kbit\/s$/);
  if (rate) {
    $('headline').textContent = `${rate[2]} kbit/s`;
    $('headline-detail').textContent = `${rate[1]} bit/s`;
    copyFigure = rate[2];
  } else {
    $('headline').textContent = last;
    $('headline-detail').textContent = '';
    copyFigure = last.split(' ')[0];
  }
  copyFfmpeg = answer.ffmpeg || '';
  $('ffmpeg').textContent = copyFfmpeg;
  $('copy-ffmpeg').hidden = !copyFfmpeg;
  $('working').textContent = answer.working;
}

function update() {
  performance.mark('quorvin-update-start');
  showMode();
  const rows = planOptions();
  history.replaceState(null, '', `#${fragmentOf(rows)}`);
  const answer = JSON.parse(planner.plan(rows.map(([o, v]) => `--${o}=${v}`).join('\n')));
  clearErrors();
  // What was copied is the figure before this change.
  $('copied').textContent = '';
  let general = '';
  if (answer.status === 0) {
    lastGood = answer;
    showFigures(answer);
  } else {
    general = answer.message;
    if (answer.status === 2) {
      for (const [option, value, field] of rows) {
        const message = field ? planner.check(option, value) : '';
        if (message) {
          setError(field, message);
          general = '';
        }
      }
      // What one option's value cannot tell alone (a frame count, read at the frame rate; a rate
      // too low to solve for) still names its option first: it goes beside that option's field.
      const named = general && rows.find(([option, , field]) => field &&
        (general.startsWith(`--${option}:`) || general.startsWith(`--${option} `)));
      if (named) {
        setError(named[2], general);
        general = '';
      }
    }
  }
  $('message').textContent = general;
  const stale = answer.status !== 0;
  $('figures').classList.toggle('stale', stale);
  $('stale-note').hidden = !stale || !lastGood;
  $('figures').hidden = !lastGood;
  $('copy-figure').disabled = stale;
  $('copy-ffmpeg').disabled = stale;
  document.body.dataset.state = stale ? 'refused' : 'planned';
  performance.measure('quorvin-update', 'quorvin-update-start');
  if (answer.status === 0 && !performance.getEntriesByName('quorvin-first-figure').length) {
    performance.mark('quorvin-first-figure');
  }
}

async function copy(value) {
  let done = false;
  try {
    await navigator.clipboard.writeText(value);
    done = true;
  } catch (e) {
    // Without the clipboard's permission, the older way: a selection and the copy command.
    const area = document.createElement('textarea');
    area.value = value;
    area.setAttribute('readonly', '');
    area.className = 'offscreen';
    document.body.append(area);
    area.select();
    done = document.execCommand('copy');
    area.remove();
  }
  $('copied').textContent = text(done ? 'copied' : 'copy-failed');
}

// A call of the planner whose texts go in through its heap: cwrap's own strings go on its
// stack, four bytes a character, and a long paste ran past the stack into the planner's data.
function withTexts(module, name, count) {
  const call = module.cwrap(name, 'string', Array(count).fill('number'));
  return (...texts) => {
    const pointers = [];
    try {
      for (const value of texts) {
        const size = module.lengthBytesUTF8(value) + 1;
        const pointer = module._malloc(size);
        if (!pointer) throw new RangeError('the planner has no memory left for this text');
        pointers.push(pointer);
        module.stringToUTF8(value, pointer, size);
      }
      return call(...pointers);
    } finally {
      for (const pointer of pointers) module._free(pointer);
    }
  };
}

async function start() {
  language = chooseLanguage();
  let module;
  try {
    module = await QuorvinPlanner();
    performance.mark('quorvin-planner-ready');
  } catch (e) {
    $('message').textContent = text('not-loaded');
    return;
  }
  planner = {
    lists: module.cwrap('quorvin_web_lists', 'string', []),
    plan: withTexts(module, 'quorvin_web_plan', 1),
    check: withTexts(module, 'quorvin_web_check', 2),
  };
  lists = JSON.parse(planner.lists());
  setUpChoices();
  loadFragment();
  applyLanguage();

  $('plan').addEventListener('input', update);
  $('plan').addEventListener('change', update);
  $('plan').addEventListener('submit', (event) => event.preventDefault());
  $('add-track').addEventListener('click', () => {
    const row = addTrack();
    update();
    row.querySelector('.value').focus();
  });
  $('lang').addEventListener('change', () => {
    language = $('lang').value;
    try {
      localStorage.setItem('quorvin-language', language);
    } catch (e) {
      // Not kept, but the page still changes language.
    }
    applyLanguage();
  });
  $('copy-figure').addEventListener('click', () => copy(copyFigure));
  $('copy-ffmpeg').addEventListener('click', () => copy(copyFfmpeg));
  window.addEventListener('hashchange', () => {
    loadFragment();
    applyLanguage();
    update();
  });
  update();
}

start();
