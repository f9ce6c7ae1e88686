// One line that says why a mode could not run a program, from the diagnostic
// its run printed (the C++ code's own text) and what the program defines: eval
// runs no functions or classes of the program, mycpu has no built-ins and no
// classes. Other diagnostics are the program's own errors, shown as they are.

import { BUILTINS } from './tables.js';

const builtin = (name) => BUILTINS.find((b) => b.name === name);
const defines = (source, word, name) => new RegExp(`^ *${word} +${name.replace(/\W/g, '\\$&')} *[(:]`, 'm').test(source);
const modeList = (modes) => modes.join(' and ');

// `mode` is 'eval', 'vm' or 'mycpu'; `diagnostic` the run's last line.
export function whyNot(mode, diagnostic, source) {
  let m;
  if (mode === 'eval' && (m = /^ERROR: funcion '(.*)' no definida$/.exec(diagnostic))) {
    const name = m[1];
    if (defines(source, 'class', name)) return `eval has no classes: ${name}() makes an instance of the class ${name}, and only vm runs classes.`;
    if (defines(source, 'fn', name)) return `eval has no functions of the program's own: the call of ${name}() stopped it; vm runs them.`;
    const known = builtin(name);
    if (known) return `${name}() is a built-in of ${modeList(known.modes)} only.`;
    return `${name}() is defined nowhere: not in the program, and not a built-in of eval.`;
  }
  if (mode === 'mycpu' && (m = /^error: funcion '(.*)' no definida$/.exec(diagnostic))) {
    const name = m[1];
    const known = builtin(name);
    if (known) return `mycpu has no built-in functions: ${name}() is one of ${modeList(known.modes)}, so no machine program is made.`;
    if (defines(source, 'class', name)) return `mycpu has no classes: ${name}() makes an instance of the class ${name}, and only vm runs classes.`;
    if (defines(source, 'fn', name)) return `mycpu calls only functions defined above the call: ${name}() is defined below it.`;
    return `${name}() is defined nowhere: mycpu has only the functions the program defines with fn.`;
  }
  if (mode === 'vm' && (m = /^error: function '(.*)' not found!$/.exec(diagnostic))) {
    return `${m[1]}() is defined nowhere: not a function or class of the program, and not a built-in of vm.`;
  }
  return '';
}
