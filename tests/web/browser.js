// The web tests' browser and server, from plain Node and Debian's Chromium alone (no package):
// Chromium's DevTools protocol over the pipe it opens with --remote-debugging-pipe (it reads
// commands on its fd 3 and writes answers and events on its fd 4, each message JSON ended by a
// NUL byte), and the built page served from a local port.
//
//   const {serve, launch} = require('./browser');
//   const server = await serve(SITE_DIR);              // http.Server on 127.0.0.1, a free port
//   const browser = await launch();                    // headless, a profile of its own
//   const page = await browser.newPage();              // a tab; every tab shares the profile
//   await page.goto(url);                              // resolves at the page's load event
//   await page.evaluate(fn, ...args);                  // fn runs in the page; its value back (JSON)
//   await page.waitForFunction(fn, {timeout, polling}, ...args)   // until fn gives a true value
//   await page.keyboard.press('F3'); .type('WEB.ROL'); .down('Alt'); .up('Alt')
//                                                      // key names as KeyboardEvent.code or key
//   await page.mouse.click(x, y); await page.click('#render'); await page.tap('#screen')
//   await page.touchscreen.tap(x, y)                   // a touch, start then end
//   await page.focus('#files'); await page.select('#files', 'C:WEB.ROL')
//   await page.uploadFile('#upload', FILE)             // a file input's file, as if chosen
//   page.on('pageerror', (message) => ...)             // an exception the page did not catch
//   page.on('dialog', (dialog) => dialog.accept())     // alert, confirm, prompt, beforeunload:
//                                                      // dialog.type, .message, .accept(text), .dismiss()
//   page.on('Runtime.consoleAPICalled', (params) => ...)   // any event of the protocol
//   await page.screenshot()                            // a PNG as a Buffer
//   await page.reload(); await page.bringToFront(); await page.close({runBeforeUnload: true})
//   await page.send(METHOD, PARAMS)                    // any command, in the tab's session
//   await browser.send(METHOD, PARAMS)                 // any command to the browser itself
//   browser.process()                                  // Chromium's ChildProcess (its pid)
//   await browser.close()                              // ends Chromium, removes its profile
//
// Input reaches the tab in front, which is the one opened last: page.bringToFront() brings
// another back (a tab behind never answers a touch). VELMARO_CHROMIUM names another Chromium.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml'};

function serve(root) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The keys of a US keyboard: [code, Windows key code, key, key with Shift]; the keys that type
// no character after them, with their key code.
const PRINTABLE = [
  ['Backquote', 192, '`', '~'], ['Minus', 189, '-', '_'], ['Equal', 187, '=', '+'],
  ['BracketLeft', 219, '[', '{'], ['BracketRight', 221, ']', '}'], ['Backslash', 220, '\\', '|'],
  ['Semicolon', 186, ';', ':'], ['Quote', 222, '\'', '"'], ['Comma', 188, ',', '<'], ['Period', 190, '.', '>'],
  ['Slash', 191, '/', '?'], ['Space', 32, ' ', ' '],
  ...[...'0123456789'].map((d, i) => [`Digit${d}`, 48 + i, d, ')!@#$%^&*('[i]]),
  ...[...'abcdefghijklmnopqrstuvwxyz'].map((c, i) => [`Key${c.toUpperCase()}`, 65 + i, c, c.toUpperCase()]),
];
const NAMED = {
  Enter: [13, '\r'], Tab: [9, '\t'], Backspace: [8], Escape: [27], Insert: [45], Delete: [46],
  Home: [36], End: [35], PageUp: [33], PageDown: [34], ArrowLeft: [37], ArrowUp: [38], ArrowRight: [39], ArrowDown: [40],
  ...Object.fromEntries(Array.from({length: 12}, (_, i) => [`F${i + 1}`, [112 + i]])),
};
// Modifier keys: their code, key code and bit in the protocol's modifiers.
const MODIFIERS = {
  Alt: ['AltLeft', 18, 1], Control: ['ControlLeft', 17, 2], Meta: ['MetaLeft', 91, 4], Shift: ['ShiftLeft', 16, 8],
};

// What a key name (a code such as 'KeyQ', a key such as 'Enter' or 'q', or a modifier) sends.
function keyOf(name, modifiers) {
  if (MODIFIERS[name]) {
    const [code, keyCode, bit] = MODIFIERS[name];
    return {code, key: name, keyCode, bit, location: 1};
  }
  if (NAMED[name]) {
    const [keyCode, text] = NAMED[name];
    return {code: name, key: name, keyCode, text};
  }
  const shift = (modifiers & MODIFIERS.Shift[2]) !== 0;
  for (const [code, keyCode, plain, shifted] of PRINTABLE) {
    if (name === code) {
      const key = shift ? shifted : plain;
      return {code, key, keyCode, text: key};
    }
    if (name === plain || name === shifted) return {code, key: name, keyCode, text: name, shifted: name !== plain};
  }
  if ([...name].length === 1) return {code: '', key: name, keyCode: 0, text: name};  // beyond the layout
  throw new Error(`no key ${name}`);
}

class Keyboard {
  constructor(page) { this.page = page; this.modifiers = 0; }
  async down(name) {
    const k = keyOf(name, this.modifiers);
    if (k.bit) this.modifiers |= k.bit;
    // Alt, Control or Meta held: a key types no character (the page sees a shortcut).
    const text = this.modifiers & ~MODIFIERS.Shift[2] ? undefined : k.text;
    await this.page.send('Input.dispatchKeyEvent', {
      type: text ? 'keyDown' : 'rawKeyDown', modifiers: this.modifiers, windowsVirtualKeyCode: k.keyCode,
      code: k.code, key: k.key, text, unmodifiedText: text, location: k.location || 0,
    });
  }
  async up(name) {
    const k = keyOf(name, this.modifiers);
    if (k.bit) this.modifiers &= ~k.bit;
    await this.page.send('Input.dispatchKeyEvent', {
      type: 'keyUp', modifiers: this.modifiers, windowsVirtualKeyCode: k.keyCode, code: k.code, key: k.key, location: k.location || 0,
    });
  }
  async press(name) { await this.down(name); await this.up(name); }
  // Each character as typed on a US keyboard, Shift held for those that need it.
  async type(text) {
    for (const c of text) {
      const shift = keyOf(c, this.modifiers).shifted && !(this.modifiers & MODIFIERS.Shift[2]);
      if (shift) await this.down('Shift');
      await this.press(c);
      if (shift) await this.up('Shift');
    }
  }
}

class Mouse {
  constructor(page) { this.page = page; this.x = 0; this.y = 0; this.buttons = 0; }
  async event(type, extra) {
    await this.page.send('Input.dispatchMouseEvent', {type, x: this.x, y: this.y, modifiers: this.page.keyboard.modifiers, ...extra});
  }
  async move(x, y) { this.x = x; this.y = y; await this.event('mouseMoved', {buttons: this.buttons}); }
  async down() { this.buttons = 1; await this.event('mousePressed', {button: 'left', buttons: 1, clickCount: 1}); }
  async up() { this.buttons = 0; await this.event('mouseReleased', {button: 'left', buttons: 0, clickCount: 1}); }
  async click(x, y) { await this.move(x, y); await this.down(); await this.up(); }
}

class Touchscreen {
  constructor(page) { this.page = page; this.enabled = false; }
  async tap(x, y) {
    // Without a touch screen of its own the tab never answers a touch.
    if (!this.enabled) await this.page.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 1});
    this.enabled = true;
    const modifiers = this.page.keyboard.modifiers;
    await this.page.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}], modifiers});
    await this.page.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: [], modifiers});
  }
}

// The text of an exception the page threw, from the protocol's exceptionDetails.
function exceptionText(details) {
  return (details.exception && (details.exception.description || details.exception.value)) || details.text;
}

class Page {
  constructor(browser, targetId, sessionId) {
    Object.assign(this, {browser, targetId, sessionId, listeners: new Map()});
    this.keyboard = new Keyboard(this);
    this.mouse = new Mouse(this);
    this.touchscreen = new Touchscreen(this);
  }
  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }
  on(event, listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, []);
    this.listeners.get(event).push(listener);
    return this;
  }
  off(event, listener) {
    const list = this.listeners.get(event) || [];
    if (list.includes(listener)) list.splice(list.indexOf(listener), 1);
    return this;
  }
  emit(event, value) { for (const listener of [...(this.listeners.get(event) || [])]) listener(value); }
  event(method, params) {
    this.emit(method, params);
    if (method === 'Runtime.exceptionThrown') this.emit('pageerror', exceptionText(params.exceptionDetails));
    if (method === 'Page.javascriptDialogOpening') {
      const answer = (accept, promptText) => this.send('Page.handleJavaScriptDialog', {accept, promptText});
      this.emit('dialog', {type: params.type, message: params.message, defaultPrompt: params.defaultPrompt,
        accept: (text) => answer(true, text === undefined ? params.defaultPrompt : text), dismiss: () => answer(false)});
    }
  }
  // The next event of this tab named `method`.
  next(method) {
    return new Promise((resolve) => {
      const once = (params) => { this.off(method, once); resolve(params); };
      this.on(method, once);
    });
  }

  async goto(url) {
    const loaded = this.next('Page.loadEventFired');
    const {errorText} = await this.send('Page.navigate', {url});
    if (errorText) throw new Error(`${url}: ${errorText}`);
    await loaded;
  }
  async reload() {
    const loaded = this.next('Page.loadEventFired');
    await this.send('Page.reload', {});
    await loaded;
  }
  async evaluate(fn, ...args) {
    const call = `(${fn})(${args.map((a) => (a === undefined ? 'undefined' : JSON.stringify(a))).join(', ')})`;
    const {result, exceptionDetails} = await this.send('Runtime.evaluate',
      {expression: call, returnByValue: true, awaitPromise: true, userGesture: true});
    if (exceptionDetails) throw new Error(`in the page: ${exceptionText(exceptionDetails)}`);
    return result.value;
  }
  async waitForFunction(fn, {timeout = 30000, polling = 50} = {}, ...args) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`waited ${timeout} ms for ${fn.name || 'a function'} to be true`);
      await new Promise((resolve) => setTimeout(resolve, polling));
    }
  }
  // The middle of an element, scrolled into view, in the viewport's CSS pixels.
  async centre(selector) {
    const box = await this.evaluate((s) => {
      const e = document.querySelector(s);
      if (!e) return null;
      e.scrollIntoView({block: 'center', inline: 'center'});
      const r = e.getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    }, selector);
    if (!box) throw new Error(`no element ${selector} in the page`);
    return box;
  }
  async click(selector) { const {x, y} = await this.centre(selector); await this.mouse.click(x, y); }
  async tap(selector) { const {x, y} = await this.centre(selector); await this.touchscreen.tap(x, y); }
  async focus(selector) {
    const found = await this.evaluate((s) => { const e = document.querySelector(s); if (e) e.focus(); return !!e; }, selector);
    if (!found) throw new Error(`no element ${selector} in the page`);
  }
  // Chooses the option of a <select> with that value, as a person does: input, then change.
  async select(selector, value) {
    const chosen = await this.evaluate((s, v) => {
      const e = document.querySelector(s);
      if (!e || ![...e.options].some((o) => o.value === v)) return false;
      e.value = v;
      e.dispatchEvent(new Event('input', {bubbles: true}));
      e.dispatchEvent(new Event('change', {bubbles: true}));
      return true;
    }, selector, value);
    if (!chosen) throw new Error(`no option ${value} in ${selector}`);
  }
  async uploadFile(selector, ...files) {
    const {result} = await this.send('Runtime.evaluate', {expression: `document.querySelector(${JSON.stringify(selector)})`});
    if (!result.objectId) throw new Error(`no element ${selector} in the page`);
    await this.send('DOM.setFileInputFiles', {objectId: result.objectId, files: files.map((f) => path.resolve(f))});
  }
  async bringToFront() { await this.send('Page.bringToFront'); }
  async screenshot() {
    const {data} = await this.send('Page.captureScreenshot', {format: 'png'});
    return Buffer.from(data, 'base64');
  }
  async close({runBeforeUnload = false} = {}) {
    if (runBeforeUnload) await this.send('Page.close');
    else await this.browser.send('Target.closeTarget', {targetId: this.targetId});
  }
}

class Browser {
  constructor(child, profile) {
    Object.assign(this, {child, profile, nextId: 1, pending: new Map(), pages: new Map(), exited: null, log: ''});
    this.exit = new Promise((resolve) => child.once('exit', (code, signal) => {
      this.exited = `Chromium exited (${signal || code}); its last words:\n${this.log.slice(-2000)}`;
      for (const {reject} of this.pending.values()) reject(new Error(this.exited));
      this.pending.clear();
      resolve();
    }));
    child.stdio[3].on('error', () => {});  // a browser gone: the exit above says so
    child.stderr.on('data', (d) => { this.log = (this.log + d).slice(-8000); });
    let buffered = '';
    child.stdio[4].on('data', (chunk) => {
      const parts = (buffered + chunk.toString('utf8')).split('\0');
      buffered = parts.pop();
      for (const part of parts) this.message(JSON.parse(part));
    });
  }
  message(m) {
    if (m.id !== undefined) {
      const call = this.pending.get(m.id);
      if (!call) return;
      this.pending.delete(m.id);
      if (m.error) call.reject(new Error(`${call.method}: ${m.error.message}${m.error.data ? ' (' + m.error.data + ')' : ''}`));
      else call.resolve(m.result);
    } else if (m.sessionId && this.pages.has(m.sessionId)) {
      this.pages.get(m.sessionId).event(m.method, m.params);
    }
  }
  send(method, params = {}, sessionId = undefined) {
    if (this.exited) return Promise.reject(new Error(this.exited));
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }
  process() { return this.child; }
  async newPage() {
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    const page = new Page(this, targetId, sessionId);
    this.pages.set(sessionId, page);
    await Promise.all([page.send('Page.enable'), page.send('Runtime.enable')]);
    return page;
  }
  async close() {
    if (!this.exited) {
      const bound = setTimeout(() => this.child.kill('SIGKILL'), 10000);
      this.send('Browser.close').catch(() => {});
      await this.exit;
      clearTimeout(bound);
    }
    fs.rmSync(this.profile, {recursive: true, force: true});
  }
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmaro-chromium-'));
  const args = ['--headless', '--remote-debugging-pipe', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
    `--user-data-dir=${profile}`, '--autoplay-policy=no-user-gesture-required', '--window-size=800,600', 'about:blank'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const child = spawn(process.env.VELMARO_CHROMIUM || '/usr/bin/chromium', args, {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
  process.once('exit', () => child.kill('SIGKILL'));
  await new Promise((resolve, reject) => { child.once('spawn', resolve); child.once('error', reject); });
  const browser = new Browser(child, profile);
  await browser.send('Browser.getVersion');  // the pipe answers: the browser is up
  return browser;
}

module.exports = {serve, launch};
