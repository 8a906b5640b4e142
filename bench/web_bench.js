// What the web page's benchmarks share: the built page served on a local port and opened in
// Debian's headless Chromium (tests/web/browser.js), the DevTools protocol's metrics on.
'use strict';
const path = require('path');
const {serve, launch} = require('../tests/web/browser');

// The page of `site`, with `query` (as "?audio=off"), once the program runs and shows its screen;
// close() ends the browser and the server.
async function openVelmaro(site, query = '') {
  const server = await serve(path.resolve(site));
  const browser = await launch();
  const close = async () => {
    await browser.close();
    server.close();
  };
  try {
    const page = await browser.newPage();
    await page.send('Performance.enable');
    await page.goto(`http://127.0.0.1:${server.address().port}/${query}`);
    await page.waitForFunction(() => window.velmaroPage && window.velmaroPage.started && window.velmaroPage.frames > 0, {timeout: 60000});
    return {server, browser, page, close};
  } catch (e) {
    await close();
    throw e;
  }
}

module.exports = {openVelmaro};
