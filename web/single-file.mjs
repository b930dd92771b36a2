// Writes the page as one self-contained HTML file that plays from disk:
// the style, the compiled machine's script, the page's script inlined, and
// the WebAssembly, the free BIOS, the demo cartridge and the sound worklet
// carried in window.quillonInline, so the page makes no request at all.
//
//   node single-file.mjs SITE_DIR OUTPUT.html
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [site, output] = process.argv.slice(2);
if (!site || !output) {
  console.error('usage: node single-file.mjs SITE_DIR OUTPUT.html');
  process.exit(2);
}

const text = (name) => readFileSync(path.join(site, name), 'utf8');
const base64 = (name) => readFileSync(path.join(site, name)).toString('base64');
// Text inside <script> or <style> must not close its element early.
const inScript = (code) => code.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
const inStyle = (css) => css.replace(/<\/(style)/gi, '<\\/$1');

const inline = {
  wasm: base64('quillon-machine.wasm'),
  files: { 'bios/bioscv.rom': base64('bios/bioscv.rom'), 'roms/cart.bin': base64('roms/cart.bin') },
  worklet: text('audio-worklet.js'),
};

let html = text('index.html');
const replaceOnce = (pattern, replacement) => {
  if (!pattern.test(html)) {
    console.error(`single-file.mjs: index.html has no ${pattern}`);
    process.exit(1);
  }
  html = html.replace(pattern, () => replacement);
};
// The manifest and the service worker belong to the served site only; the
// icon comes along as a data URL.
replaceOnce(/<link rel="manifest"[^>]*>\n?/, '');
replaceOnce(/<link rel="icon" href="icon.svg"[^>]*>/,
  `<link rel="icon" href="data:image/svg+xml;base64,${base64('icon.svg')}">`);
replaceOnce(/<link rel="stylesheet" href="style.css">/, `<style>\n${inStyle(text('style.css'))}</style>`);
replaceOnce(/<script src="quillon-machine.js"><\/script>/,
  `<script>\n${inScript(text('quillon-machine.js'))}\n</script>\n` +
  `<script>\nwindow.quillonInline = ${inScript(JSON.stringify(inline))};\n</script>`);
replaceOnce(/<script src="quillon.js"><\/script>/, `<script>\n${inScript(text('quillon.js'))}\n</script>`);
writeFileSync(output, html);
