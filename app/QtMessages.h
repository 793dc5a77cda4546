// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Qt's own messages (its warnings, a plugin's complaints) go through
// report(), like the player's, so that the window's thread never waits on
// standard error for them either.

namespace mc {

// Installs the handler; main does, first thing. What Qt's logging rules (QT_LOGGING_RULES) turn off
// never reaches it; what does is formatted as Qt's own handler would
// (QT_MESSAGE_PATTERN). A fatal message ends the program with status 1, once
// the messages before it are out or the stop wait has passed.
void routeQtMessagesToReports();

}  // namespace mc
