// How the application shell reaches the supporter windows: the donation
// window at quit and from Help, the mailing-list window from Help and at the
// end of the start-up when its schedule says so.
#pragma once

class App;

namespace supporter {

// Before the QApplication is made: Chromium's sandbox cannot run as root, so
// a program running as root turns it off for the web view; the web view is
// told that the program is dark.
void prepareWebEngine();

// Installs the supporter windows' hooks into the application object.
void installShellHooks(App &app);

// The last step of the start-up: the mailing-list window offers itself when
// its launch schedule (interval 3) says so.
void mailingListLaunchStep();

} // namespace supporter
