'use strict';
// The viewer's controls on the page, around the program's own (app/viewer_controls.h, through
// web_main.cpp): the address's parameters read before the scene starts, the panel under the
// canvas, the camera turned by a drag of the mouse, a pen or a finger and moved by the wheel,
// the desktop's keys, and the address kept in step (history.replaceState) so that a view can
// be shared. Every value is read, checked and written by the program: the page only passes
// text. index.html calls TessaloonControls; no inline handlers, no eval.
const TessaloonControls = (() => {
  const kParameters = ['balls', 'cells', 'threshold', 'speed', 'camera'];
  // app/viewer_input.h's kinds, and app/viewer_controls.h's change bits the page acts on.
  const kKey = 0, kDown = 1, kMove = 2, kUp = 3, kWheel = 4;
  const kKeysChanged = 16;

  // A string of the program's (a char pointer) as text; '' for null.
  function programText(pointer) {
    if (!pointer) return '';
    const heap = Module.HEAPU8;
    let end = pointer;
    while (heap[end] !== 0) ++end;
    // A copy: the threaded build's memory is shared, which TextDecoder does not read.
    return new TextDecoder().decode(heap.slice(pointer, end));
  }

  // Runs what with each text as a NUL-terminated string in the program's memory, then frees them.
  function withTexts(texts, what) {
    const pointers = texts.map((text) => {
      const bytes = new TextEncoder().encode(text);
      const pointer = Module._malloc(bytes.length + 1);
      Module.HEAPU8.set(bytes, pointer);
      Module.HEAPU8[pointer + bytes.length] = 0;
      return pointer;
    });
    try {
      return what(...pointers);
    } finally {
      pointers.forEach((pointer) => Module._free(pointer));
    }
  }

  // The program's refusal of a value, or '' when it took it.
  function setParameter(name, value) {
    return withTexts([name, value], (n, v) => programText(Module._tessaloonSetParameter(n, v)));
  }
  const parameter = (name) => withTexts([name], (n) => programText(Module._tessaloonParameter(n)));
  const isDefault = (name) => withTexts([name], (n) => Module._tessaloonParameterIsDefault(n) === 1);

  // Every parameter of the address, before the scene starts; the first refusal's line, or ''.
  function applyAddress(parameters, quoted) {
    for (const [name, value] of parameters) {
      const refusal = setParameter(name, value);
      if (refusal) return 'tessaloon: bad value ' + quoted(value) + ' for ?' + name + '=: ' + refusal;
    }
    return '';
  }

  let panel = null;

  // The panel's fields, the keys' line and the address, from the program's values. The
  // address keeps what it had besides and names only what differs from the defaults.
  function refresh() {
    for (const input of panel.querySelectorAll('input[name]')) {
      if (document.activeElement !== input) input.value = parameter(input.name);
    }
    const keys = document.getElementById('keys');
    keys.hidden = Module._tessaloonShowingKeys() !== 1;
    // The page's own order, whatever the address had.
    const query = new URLSearchParams(location.search);
    for (const name of kParameters) query.delete(name);
    for (const name of kParameters) {
      if (!isDefault(name)) query.set(name, parameter(name));
    }
    const search = query.toString().replace(/%2C/g, ',');
    history.replaceState(history.state, '', location.pathname + (search ? '?' + search : '') + location.hash);
  }

  function afterInput(changes) {
    if (changes !== 0) refresh();
    return changes;
  }

  // A field's value taken on its change (Enter, or leaving it); a refusal said beside the
  // panel, and the field back at the value the scene keeps.
  function takeField(input) {
    const status = document.getElementById('panel-status');
    const refusal = setParameter(input.name, input.value.trim());
    status.textContent = refusal ? input.name + ': ' + refusal : '';
    input.setAttribute('aria-invalid', refusal ? 'true' : 'false');
    input.value = parameter(input.name);
    refresh();
  }

  // The primary pointer's drag over the canvas, captured so that it goes on outside it; the
  // canvas takes touch itself (touch-action: none), so a finger turns the camera too.
  function followPointer(canvas) {
    let dragging = null;
    const at = (event) => {
      const box = canvas.getBoundingClientRect();
      return [Math.round(event.clientX - box.left), Math.round(event.clientY - box.top)];
    };
    canvas.addEventListener('pointerdown', (event) => {
      if (!event.isPrimary || event.button !== 0 || dragging !== null) return;
      dragging = event.pointerId;
      try {
        canvas.setPointerCapture(event.pointerId);
      } catch (error) {
        // A pointer the browser no longer knows: the drag goes on over the canvas alone.
      }
      afterInput(Module._tessaloonViewerInput(kDown, 0, 0, ...at(event), 0));
    });
    canvas.addEventListener('pointermove', (event) => {
      if (event.pointerId === dragging) afterInput(Module._tessaloonViewerInput(kMove, 0, 0, ...at(event), 0));
    });
    const end = (event) => {
      if (event.pointerId !== dragging) return;
      dragging = null;
      afterInput(Module._tessaloonViewerInput(kUp, 0, 0, ...at(event), 0));
    };
    for (const kind of ['pointerup', 'pointercancel', 'lostpointercapture']) canvas.addEventListener(kind, end);
    // The wheel in notches of 120, as the desktop counts them: a line is a third of a notch,
    // 100 pixels a notch, a page three.
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const perUnit = [1.2, 40, 360][event.deltaMode] || 1.2;
      const wheel = Math.round(-event.deltaY * perUnit);
      if (wheel !== 0) afterInput(Module._tessaloonViewerInput(kWheel, 0, 0, 0, 0, wheel));
    }, { passive: false });
  }

  // The desktop's keys, typed anywhere but in a field or on a control; Space and F are the
  // page's own (index.html), and so are keys with Ctrl, Alt or Meta.
  function followKeys(running) {
    document.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey || !running()) return;
      if (event.key.length !== 1 || event.key === ' ' || event.key === 'f' || event.key === 'F') return;
      const onControl = event.target instanceof Element && event.target.closest('button, input, select, textarea, a');
      if (onControl) return;
      const changes = afterInput(Module._tessaloonViewerInput(kKey, event.key.charCodeAt(0), event.repeat ? 1 : 0,
                                                               0, 0, 0));
      if (changes !== 0) event.preventDefault();
      if ((changes & kKeysChanged) !== 0) document.getElementById('keys').scrollIntoView({ block: 'nearest' });
    });
  }

  // The panel shown and followed, the canvas's drag and wheel, the keys; running says whether
  // the animation runs (the keys act only then, as the page's own do).
  function start(canvas, running) {
    panel = document.getElementById('panel');
    document.getElementById('keys').textContent = 'Keys: ' + programText(Module._tessaloonKeysText());
    for (const input of panel.querySelectorAll('input[name]')) {
      input.addEventListener('change', () => takeField(input));
    }
    document.getElementById('reset').addEventListener('click', () => {
      document.getElementById('panel-status').textContent = '';
      afterInput(Module._tessaloonReset());
    });
    followPointer(canvas);
    followKeys(running);
    panel.hidden = false;
    refresh();
  }

  return { isParameter: (name) => kParameters.includes(name), kParameters, applyAddress, parameter, start };
})();
