// Whether the Delphi IDE runs on this desktop. Delphi 2 to 7 load the libraries named in Experts
// once, when the IDE starts: a change made while it runs shows only after a restart.
#pragma once

// True where a top-level window of the IDE's main form's class, TAppBuilder, is on the run's
// desktop. False where there is none, and where the system cannot say.
bool DelphiIsRunning();
