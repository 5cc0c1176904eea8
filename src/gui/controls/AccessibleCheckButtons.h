#pragma once

// Check boxes and radio buttons as the accessibility interface offers them to screen readers and
// other assistive tools.
//
// Qt's own interface for a checkable button "toggles" it without a click: the box shows the new
// mark but nothing connected to `clicked` runs, so a tool that acts on clicks (every page here:
// a click writes to the processor, a programmatic change must not) would show a setting the
// processor never received. This interface performs the toggle as a click, exactly like the
// mouse or the space bar.

namespace dsptuner {

// Installs the interface for QCheckBox and QRadioButton (and their subclasses) once per process.
void InstallAccessibleCheckButtons();

}  // namespace dsptuner
