#pragma once

// What Horvik adds to the toolkit's accessibility, for screen readers:
// - its own top-level windows (the clock, the help window) are windows named by their
//   titles, where plain widgets would be unnamed fillers;
// - a drop-down list given an accessible name ("Hour", "Minute") is called by that name
//   and gives its choice as its value. The toolkit names a list by its current entry on
//   Linux, so the hour and the minute lists would both be read as "00".
// Safe to call more than once.
void InstallAccessibility();
