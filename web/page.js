// The page around the program: the canvas, the keys, the touch screen, the sound and the drive
// buttons.
'use strict';
(function () {
  const SAMPLE_RATE = 48000;  // the renderer's rate; the audio context runs at it
  const WIDTH = 720, HEIGHT = 400;
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d');
  const statusText = document.getElementById('status');
  const bar = document.getElementById('bar');
  const touchKeys = document.getElementById('touch');
  const hint = document.getElementById('hint');
  const textField = document.getElementById('text');
  let module = null;
  let picture = null;  // {pointer, width, height} of the latest picture, drawn at the next frame
  let dirty = null;  // the part of it that has changed since the last frame: [x0, y0, x1, y1]
  let image = null;  // the canvas's picture as ImageData
  let frameAsked = false;
  let wavPieces = [];  // of the render under way

  // The screen as large as the window leaves room for under the bar and above the touch keys and
  // the hint: the whole width of a phone, the whole height of a laptop's window; unsmoothed.
  function fit() {
    const width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
    const below = touchKeys.offsetHeight + hint.offsetHeight + 8;
    const scale = Math.max(0.25, Math.min(width / WIDTH, (height - bar.offsetHeight - below) / HEIGHT));
    canvas.style.width = Math.floor(WIDTH * scale) + 'px';
    canvas.style.height = Math.floor(HEIGHT * scale) + 'px';
  }
  addEventListener('resize', fit);
  fit();

  // Only the rows that changed are copied, and only the changed rectangle is put on the canvas
  // (a blinking cursor is one cell).
  function drawPicture() {
    frameAsked = false;
    if (!picture || !dirty) return;
    const {pointer, width, height} = picture;
    if (!image || image.width !== width || image.height !== height) {
      image = new ImageData(width, height);
      dirty = [0, 0, width, height];
    }
    const [x0, y0, x1, y1] = dirty;
    dirty = null;
    image.data.set(new Uint8ClampedArray(module.HEAPU8.buffer, pointer + y0 * width * 4, (y1 - y0) * width * 4), y0 * width * 4);
    context2d.putImageData(image, 0, 0, x0, y0, x1 - x0, y1 - y0);
    page.frames++;
  }

  // ---- Sound: an AudioWorklet fed with the program's samples; it starts with the first key.
  const audio = {context: null, node: null, posted: 0, played: 0, received: 0, pulses: 0, underruns: 0, toldQueued: 0,
    toldFrame: 0, paused: false, starting: false, resting: false, resuming: false, lastAudible: 0, restTimer: 0, reports: []};
  // A running audio context costs the browser a few per cent of a core even in silence (its
  // audio thread wakes every few milliseconds). So once the program has posted no sound for
  // REST_MS (it waits for a key, or asks a question), the context is suspended. While it rests, the program drops its silence and is paced on the
  // browser's clock; the next key, or the next sound, resumes it. That sound waits in the
  // worklet's queue meanwhile, and the program, paced on that queue, waits with it: the first
  // note after a rest comes the browser's resume time later, and none is lost.
  const REST_MS = 10000;
  function restWhenQuiet() {
    const quiet = performance.now() - audio.lastAudible;
    if (quiet < REST_MS) {
      audio.restTimer = setTimeout(restWhenQuiet, REST_MS - quiet);
      return;
    }
    audio.restTimer = 0;
    audio.resting = true;
    // What is still queued is silence: dropped, so that the next sound does not wait behind it.
    audio.node.port.postMessage({drop: true});
    audio.context.suspend();
  }
  function wakeAudio() {
    if (!audio.node) return;
    audio.lastAudible = performance.now();
    if (audio.resting) {
      audio.resting = false;
      audio.resuming = true;
      audio.context.resume().finally(() => { audio.resuming = false; });
    }
    if (!audio.restTimer) audio.restTimer = setTimeout(restWhenQuiet, REST_MS);
  }
  // From the first key the program's sound waits for the worklet: what it renders while the
  // context starts is kept here and posted once the worklet is there, and the program, paced on
  // that queue, waits with it, so that the first note is whole. A context that has not started
  // within START_BOUND_MS (a browser that refuses sound) is given up: the sound is dropped and
  // the program paced on the browser's clock, as before the first key.
  const START_BOUND_MS = 3000;
  function giveUp(error) {
    console.error('velmaro: no sound:', error);
    audio.failed = true;
    audio.pending = [];
    audio.posted = audio.played;
  }
  function startAudio() {
    if (audio.starting || params.get('audio') === 'off') return;
    audio.starting = true;
    audio.startedAt = performance.now();
    audio.pending = [];
    let ctx;
    try {
      ctx = new AudioContext({sampleRate: SAMPLE_RATE, latencyHint: 'interactive'});
    } catch (error) {
      giveUp(error);
      return;
    }
    ctx.audioWorklet.addModule('worklet.js').then(() => {
      if (audio.failed) return ctx.close();
      const node = new AudioWorkletNode(ctx, 'velmaro-speaker', {numberOfInputs: 0, outputChannelCount: [1]});
      node.port.onmessage = (event) => {
        const data = event.data;
        if (data.report) {
          for (const resolve of audio.reports.splice(0)) resolve(data.report);
          return;
        }
        audio.played = data.played;
        audio.received = data.received;
        audio.pulses = data.pulses;
        audio.firstLoud = data.firstLoud;
        audio.lastLoud = data.lastLoud;
        audio.underruns = data.underruns;
        audio.toldQueued = data.queued;
        audio.toldFrame = data.frame;
        // Where the worklet's stream stands on the audio clock: a MIDI message goes out as its sample sounds.
        audio.schedule = {played: data.played, next: data.frame, dry: data.queued === 0};
        midiSendHeld();
      };
      node.connect(ctx.destination);
      audio.context = ctx;
      audio.node = node;
      for (const samples of audio.pending) node.port.postMessage(samples, [samples.buffer]);
      audio.pending = null;
      audio.resuming = true;
      wakeAudio();  // the rest's timer starts
      return ctx.resume().finally(() => { audio.resuming = false; });
    }).catch(giveUp);
  }
  // Until the worklet is there, while the program's sound waits for it.
  function audioStarting() {
    if (!audio.starting || audio.node || audio.failed) return false;
    if (performance.now() - audio.startedAt < START_BOUND_MS) return true;
    giveUp('the audio context did not start');
    return false;
  }

  // ---- The hooks the program calls (host/web/).
  const page = {
    frames: 0,
    steadyCursor: params.get('cursor') === 'steady',
    show(pointer, width, height, x, y, w, h) {
      picture = {pointer, width, height};
      dirty = dirty ? [Math.min(dirty[0], x), Math.min(dirty[1], y), Math.max(dirty[2], x + w), Math.max(dirty[3], y + h)]
                    : [x, y, x + w, y + h];
      if (!frameAsked) { frameAsked = true; requestAnimationFrame(drawPicture); }
    },
    // Starting, running or resuming; not while it rests.
    audioRunning() {
      return audioStarting() || !!(audio.node && !audio.resting && (audio.context.state === 'running' || audio.resuming));
    },
    // Posted and not played: what the worklet last told, less what the context's clock has played
    // since while the queue lasted (the worklet tells again when it runs out).
    audioQueued() {
      let played = audio.played;
      if (audio.node && audio.toldQueued > 0) played += Math.max(0, Math.round(audio.context.currentTime * SAMPLE_RATE) - audio.toldFrame);
      return Math.max(0, audio.posted - played) / SAMPLE_RATE;
    },
    postSamples(samples, audible) {
      if (audible) wakeAudio();
      audio.paused = false;
      audio.posted += samples.length;
      // Into a queue that ran dry the samples play when they come: when, the worklet tells next.
      if (audio.schedule && audio.schedule.dry) audio.schedule = null;
      if (audio.node) audio.node.port.postMessage(samples, [samples.buffer]);
      else audio.pending.push(samples);
    },
    // A render's WAV file: its pieces as they come, then its header; a Blob, which the browser
    // keeps outside the page's memory.
    wavPiece(bytes) { wavPieces.push(bytes); },
    // The program waits for a key: its sound stops here, and the queue that runs dry now is no underrun.
    soundPauses() {
      if (!audio.node || audio.paused) return;
      audio.paused = true;
      audio.node.port.postMessage({pause: true});
    },
    // The worklet's underruns and the lead it kept while the sound went on (for the benchmark).
    soundReport() {
      return new Promise((resolve) => {
        if (!audio.node) { resolve(null); return; }
        audio.reports.push(resolve);
        audio.node.port.postMessage({report: true});
      });
    },
    wavReady(header, name) {
      const blob = new Blob([header, ...wavPieces], {type: 'audio/wav'});
      wavPieces = [];
      download(blob, name);
      page.lastWav = {name, blob};
      statusText.textContent = 'Rendered ' + name;
    },
    renderProgress(part) { statusText.textContent = 'Rendering… ' + Math.floor(100 * part) + ' %'; },
    renderFailed(message) {
      wavPieces = [];
      statusText.textContent = message;
      page.lastRenderError = message;
    },
    running(m, drivesFailure) {
      module = m;
      page.module = m;
      page.started = true;
      listRolls();
      statusText.textContent = drivesFailure ? 'This browser keeps no files for the drives (' + drivesFailure + '): saves fail'
                                             : 'Play a key (or tap the keyboard picture) to start the sound';
    },
    // Another tab changed a file of the drives.
    drivesChanged() { listRolls(); },
    // The program reads text (a name, a field, an answer), or the instrument's keys again: on a
    // touch screen the text field takes the keys meanwhile.
    readingText(reading) {
      page.reading = reading;
      if (reading && touching) textField.focus({preventScroll: true});
      else if (!reading && document.activeElement === textField) canvas.focus();
    },
    ended(status) {
      midiAllOff();
      statusText.textContent = 'VELMARO has ended (' + status + '); reload the page to play again';
      page.endedWith = status;
    },
    // MIDI (host/web/web_host.h): the options of the page's address, the program's notes out, its
    // log's lines.
    midiOption(which) {
      if (which === 0) return midiChannel;
      return params.has(which === 1 ? 'midi-in-lengths' : 'midi-velocity') ? 1 : 0;
    },
    // While the sound plays, a message waits here until the worklet has told when its sample plays.
    midiSend(status, data1, data2, sample, atMs) {
      if (!midi.output) return;
      const kind = status & 0xF0, on = kind === 0x90 && data2 > 0;
      if (on) midi.on.add(data1);
      else if (kind === 0x80 || kind === 0x90) midi.on.delete(data1);
      if (sample < 0 && !midi.held.length) midi.output.send([status, data1, data2], atMs);
      else midi.held.push({bytes: [status, data1, data2], sample, atMs});
      midiSendHeld();
    },
    midiLog(line) { statusText.textContent = line; console.log('velmaro:', line); },
    audio,
    // The test hook: the worklet counts again from zero.
    wakeAudio,
    resetSoundCounts() { wakeAudio(); audio.node.port.postMessage({reset: true}); },
    drainPicture() { drawPicture(); },
  };

  // ---- MIDI, where the browser has Web MIDI: the program's notes go to the output chosen in the
  // bar as they are heard (each stamped with its moment on performance.now's clock, at which the
  // browser sends it), and a keyboard's notes on the input chosen come in as the program's keys.
  // The browser is asked for its MIDI ports when a menu is first opened (it may ask the user). On
  // ?midi-channel=N (1 to 16, else 1); ?midi-in-lengths and ?midi-velocity as the options of the
  // same names.
  const midiChannel = Math.min(16, Math.max(1, parseInt(params.get('midi-channel'), 10) || 1));
  const midi = {access: null, asked: null, output: null, input: null, on: new Set(), held: []};
  // The moment, on performance.now's clock, at which the worklet's sample `sample` is heard: from
  // the frame the worklet plays it at and the audio clock's output time (its latency included);
  // null until the sample is posted and the worklet has told where its queue is. A note-off is
  // heard as its note's last sample ends.
  function heardAtSample(sample, off) {
    const s = audio.schedule, ctx = audio.context;
    const last = off ? sample - 1 : sample;
    if (last >= audio.posted || !s || !ctx || (s.dry && last >= s.played)) return null;
    const seconds = (s.next + sample - s.played) / SAMPLE_RATE;
    const output = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : {};
    if (output.performanceTime > 0) return output.performanceTime + (seconds - output.contextTime) * 1000;
    return performance.now() + (seconds - ctx.currentTime + (ctx.baseLatency || 0) + (ctx.outputLatency || 0)) * 1000;
  }
  // The messages held whose moments are known, in order; with the sound stopped, at the pacer's.
  function midiSendHeld() {
    while (midi.held.length && midi.output) {
      const m = midi.held[0];
      const at = m.sample < 0 || !page.audioRunning() ? m.atMs : heardAtSample(m.sample, (m.bytes[0] & 0xF0) === 0x80);
      if (at === null) return;
      midi.output.send(m.bytes, at);
      midi.held.shift();
    }
  }
  const midiOutList = document.getElementById('midi-out'), midiInList = document.getElementById('midi-in');
  // Every note still on goes off, then All Notes Off, on the output it was sent to.
  function midiAllOff() {
    const output = midi.output;
    midi.held = [];
    if (!output) return;
    const channel = midiChannel - 1;
    for (const note of midi.on) output.send([0x80 | channel, note, 0]);
    midi.on.clear();
    output.send([0xB0 | channel, 123, 0]);
  }
  function listMidiPorts() {
    const fill = (list, ports, none) => {
      const chosen = list.value;
      const options = [new Option(none, '')];
      for (const port of ports.values()) options.push(new Option(port.name, port.id));
      list.replaceChildren(...options);
      list.value = [...ports.keys()].includes(chosen) ? chosen : '';
    };
    fill(midiOutList, midi.access.outputs, 'MIDI out: none');
    fill(midiInList, midi.access.inputs, 'MIDI in: none');
  }
  function askForMidi() {
    if (!midi.asked)
      midi.asked = navigator.requestMIDIAccess({sysex: false}).then((access) => {
        midi.access = access;
        listMidiPorts();
        // A port that goes away is a line in the status; the program goes on without it.
        access.onstatechange = (e) => {
          const gone = e.port.state === 'disconnected';
          if (gone && (e.port === midi.output || e.port === midi.input)) {
            statusText.textContent = 'MIDI: ' + e.port.name + ' went away; the program goes on';
            if (e.port === midi.output) { midi.on.clear(); midi.output = null; }
            if (e.port === midi.input) { midi.input.onmidimessage = null; midi.input = null; }
          }
          listMidiPorts();
        };
      }, (error) => {
        statusText.textContent = 'MIDI: the browser gives no MIDI ports (' + error.message + ')';
      });
    return midi.asked;
  }
  if (navigator.requestMIDIAccess) {
    for (const list of [midiOutList, midiInList]) {
      list.hidden = false;
      list.addEventListener('focus', askForMidi);
      list.addEventListener('mousedown', askForMidi);
    }
  }
  midiOutList.addEventListener('change', () => {
    midiAllOff();
    midi.output = (midi.access && midi.access.outputs.get(midiOutList.value)) || null;
    canvas.focus();
  });
  midiInList.addEventListener('change', () => {
    if (midi.input) midi.input.onmidimessage = null;
    midi.input = (midi.access && midi.access.inputs.get(midiInList.value)) || null;
    if (midi.input)
      midi.input.onmidimessage = (e) => {
        if (module && page.started) module._velmaro_midi_message(e.data[0], e.data[1] || 0, e.data[2] || 0, e.data.length, e.timeStamp);
      };
    canvas.focus();
  });
  addEventListener('pagehide', midiAllOff);
  page.midi = midi;
  page.askForMidi = askForMidi;

  // ---- Keys: the program's side decides what a key gives (host/web/browser_keys.h), from the
  // key's place (code), the layout's character (key) and the modifiers.
  const MODIFIERS = [['shiftKey', 1], ['ctrlKey', 2], ['altKey', 4], ['metaKey', 8]];
  const LOCKS = [['CapsLock', 16], ['NumLock', 32]];

  function keyDown(e) {
    if (!module || !page.started) return;
    // The text field's keys: what an on-screen keyboard types comes in its input events instead.
    if (e.target === textField && (e.isComposing || e.key === 'Unidentified' || e.keyCode === 229)) return;
    if (e.target !== textField && (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)) return;
    soundStartsWithAKey();
    let bits = 0;
    for (const [name, bit] of MODIFIERS) if (e[name]) bits |= bit;
    for (const [name, bit] of LOCKS) if (e.getModifierState && e.getModifierState(name)) bits |= bit;
    if (module.ccall('velmaro_key_down', 'number', ['string', 'string', 'number'], [e.code, e.key, bits])) e.preventDefault();
  }
  addEventListener('keydown', keyDown);

  function soundStartsWithAKey() {
    if (!hint.hidden) {  // it has done its work: the room is the screen's
      hint.hidden = true;
      fit();
    }
    startAudio();
    if (audio.resting) wakeAudio();  // the key's note is on its way
  }
  // A browser lets sound start at a key, a click or the end of a touch: there, a context that the
  // touch's start made is let run.
  function soundMayRun() {
    if (audio.context && audio.context.state === 'suspended' && !audio.resting) audio.context.resume();
  }
  addEventListener('pointerup', soundMayRun);

  // ---- Touch: the screen gives the key it shows where it is touched or clicked (the keyboard
  // picture, its labels, the bars, the menus: screen/main_screen.h); the buttons under it give F1 ...
  // F10, Esc, the space bar's rest and Enter as the keyboard's keys do; a question of the program
  // that asks for text opens the text field, and with it a touch screen's keyboard.
  let touching = matchMedia('(pointer: coarse)').matches;
  function showTouchKeys() {
    if (!touchKeys.hidden) return;
    touchKeys.hidden = false;
    fit();
  }
  if (touching) showTouchKeys();
  function touched(e) {
    if (e.pointerType === 'touch' || e.pointerType === 'pen') {
      touching = true;
      showTouchKeys();
    }
  }
  canvas.addEventListener('pointerdown', (e) => {
    touched(e);
    if (!module || !page.started || e.button > 0) return;
    const box = canvas.getBoundingClientRect();
    const row = Math.floor((e.clientY - box.top) / box.height * 25);
    const column = Math.floor((e.clientX - box.left) / box.width * 80);
    soundStartsWithAKey();
    module._velmaro_touch(row, column);
    if (document.activeElement !== textField) canvas.focus();
    e.preventDefault();  // the text field, if it has the keys, keeps them
  });
  touchKeys.addEventListener('pointerdown', (e) => {
    touched(e);
    const button = e.target.closest('button');
    if (!button || !module || !page.started) return;
    e.preventDefault();  // the keys stay where they were going (the screen, the text field)
    if (button.id === 'type') return;  // on its click, where every browser lets it open a keyboard
    soundStartsWithAKey();
    const code = button.dataset.code;
    module.ccall('velmaro_key_down', 'number', ['string', 'string', 'number'], [code, button.dataset.key || code, 0]);
  });
  document.getElementById('type').addEventListener('click', () => textField.focus());
  // The key card, as F12 shows it (a browser may keep F12 for itself).
  document.getElementById('card').addEventListener('click', () => {
    if (!module || !page.started) return;
    module.ccall('velmaro_key_down', 'number', ['string', 'string', 'number'], ['F12', 'F12', 0]);
    canvas.focus();
  });
  // What the text field takes is sent as text and the field emptied; a deletion or a line break
  // that an on-screen keyboard makes without a key event is Backspace or Enter.
  function sendText() {
    if (textField.value && module) module.ccall('velmaro_text', null, ['string'], [textField.value]);
    textField.value = '';
  }
  textField.addEventListener('input', (e) => { if (!e.isComposing) sendText(); });
  textField.addEventListener('compositionend', sendText);
  textField.addEventListener('beforeinput', (e) => {
    if (!module || textField.value) return;
    const key = e.inputType === 'deleteContentBackward' ? 'Backspace'
              : e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph' ? 'Enter' : null;
    if (!key) return;
    e.preventDefault();
    module.ccall('velmaro_key_down', 'number', ['string', 'string', 'number'], [key, key, 0]);
  });

  // Closing or reloading the tab with work the program would keep (its roll line's changed mark)
  // asks first.
  addEventListener('beforeunload', (e) => {
    if (module && page.started && module._velmaro_roll_changed()) {
      e.preventDefault();
      e.returnValue = '';
    }
  });

  // ---- The drive buttons: every file of A: to F: is in the list, as DRIVE:NAME.
  const DRIVES = 'ABCDEF';
  const C = '/drives/C';
  const fileList = document.getElementById('files');
  // The page's path of a list entry ("B:SONG.ROL" is /drives/B/SONG.ROL) and its file name.
  const pathOf = (entry) => '/drives/' + entry[0] + '/' + entry.slice(2);
  const nameOf = (entry) => entry.slice(2);
  function listRolls() {
    if (!module || !page.started) return;
    const chosen = fileList.value;
    const entries = [];
    for (const drive of DRIVES) {
      const dir = '/drives/' + drive;
      if (!module.FS.analyzePath(dir).exists) continue;
      for (const n of module.FS.readdir(dir).sort())
        if (n[0] !== '.' && module.FS.isFile(module.FS.stat(dir + '/' + n).mode)) entries.push(drive + ':' + n);
    }
    fileList.replaceChildren(...entries.map((e) => new Option(e, e)));
    if (entries.includes(chosen)) fileList.value = chosen;
  }
  fileList.addEventListener('focus', listRolls);
  fileList.addEventListener('mousedown', listRolls);
  // Chosen: the keys play the instrument again.
  fileList.addEventListener('change', () => canvas.focus());

  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // A plain 8.3 name, upper case, or null.
  function dosName(name) {
    const m = /^([A-Za-z0-9_$~!#%&'(){}^`@-]{1,8})(?:\.([A-Za-z0-9_$~!#%&'(){}^`@-]{1,3}))?$/.exec(name);
    return m ? (m[1] + (m[2] ? '.' + m[2] : '')).toUpperCase() : null;
  }

  // Why the bytes are no roll (the program's own rule, engine/roll_input.h), or ''.
  function notARoll(bytes) {
    const at = module._malloc(Math.max(1, bytes.length));
    module.HEAPU8.set(bytes, at);
    const fault = module.UTF8ToString(module._velmaro_upload_fault(at, bytes.length));
    module._free(at);
    return fault;
  }

  // An upload into C: is a roll with a plain 8.3 name; one over a file of that name asks first.
  document.getElementById('upload').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file || !module) return;
    const name = dosName(file.name);
    if (!name) { statusText.textContent = file.name + ': a roll needs a short name such as SONG.ROL'; return; }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const fault = notARoll(bytes);
    if (fault) {
      statusText.textContent = file.name + ' is no roll (' + fault + '): not uploaded';
      canvas.focus();
      return;
    }
    if (module.FS.analyzePath(C + '/' + name).exists && !confirm('C:' + name + ' is on the drive already. Replace it with ' + file.name + '?')) {
      statusText.textContent = 'C:' + name + ' kept as it was';
      canvas.focus();
      return;
    }
    const kept = await module.velmaroDrives.save(C + '/' + name, bytes);
    statusText.textContent = kept ? 'Uploaded C:' + name : 'C:' + name + ' could not be kept: the browser refused to store it';
    listRolls();
    fileList.value = 'C:' + name;
    canvas.focus();
  });
  document.getElementById('download').addEventListener('click', () => {
    listRolls();
    const entry = fileList.value;
    if (!entry) { statusText.textContent = 'No roll on the drives'; return; }
    download(new Blob([module.FS.readFile(pathOf(entry))], {type: 'application/octet-stream'}), nameOf(entry));
    canvas.focus();
  });
  document.getElementById('render').addEventListener('click', () => {
    listRolls();
    const entry = fileList.value;
    if (!entry) { statusText.textContent = 'No roll on the drives'; return; }
    statusText.textContent = 'Rendering ' + entry + ' (when VELMARO waits for a key)…';
    module.ccall('velmaro_request_render', null, ['string'], [pathOf(entry)]);
    canvas.focus();
  });

  window.velmaroPage = page;
  createVelmaro({velmaro: page, print: (t) => console.log(t), printErr: (t) => console.error(t)})
    .catch((error) => { statusText.textContent = 'VELMARO could not start: ' + error; });
  canvas.focus();
})();
