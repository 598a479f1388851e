#pragma once

// Wires the modulation editors into the rest of the program: the frame's strip maker, the knobs'
// link viewer maker and the modulator editors' maker. Idempotent; the
// shared object calls it where it installs the look, so it runs once per process before any
// editor opens (a static initialiser would be dropped by the linker from a static library).
void registerModulationUI();
