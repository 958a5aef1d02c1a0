#pragma once

// The browser check of the start-up: the embedded browser engine starts and loads an empty page.
namespace BrowserCheck {

// True when a page loaded within `timeoutMs` (the event loop runs meanwhile).
bool run(int timeoutMs = 20000);

}  // namespace BrowserCheck
