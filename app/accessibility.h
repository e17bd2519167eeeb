#pragma once

// What Horvik adds to the toolkit's accessibility, for screen readers:
// - its own top-level windows (the clock, the help window) are windows named by their
//   titles, where plain widgets would be unnamed fillers;
// - a drop-down list given an accessible name ("Hour", "Minute") is called by that name
//   and gives its choice as its value. The toolkit names a list by its current entry on
//   Linux, so the hour and the minute lists would both be read as "00";
// - a popup menu while it is open is one of the program's windows. The toolkit leaves
//   popups out of the program's children, so a screen reader that reads the tree (not
//   only the focus) would never find the clock's menu.
// - a tab and a row of a list are told as focused only while their bar or list has the
//   focus; the toolkit tells the current one as focused whatever has it.
// Safe to call more than once.
void InstallAccessibility();
