// The desktop's own services the page asks for: the clipboard, opening a URL, and showing a
// file in its folder. Main thread only (GTK's clipboard); the openers start other programs and
// do not wait for them.
#pragma once

#include <string>

#include "core/error.h"

namespace kelpa::platform {

// Puts the text on the clipboard and hands it to a clipboard manager, if one runs.
Result<void> write_clipboard_text(const std::string& text);
// Opens the URL with the user's default handler for its scheme. Fails (Io) without starting
// anything when no handler is registered for the scheme or the program it names is not
// installed; for "vscode" URLs the message then starts with "editor not found".
Result<void> open_url(const std::string& url);
// Shows the file selected in the file manager (FileManager1 over D-Bus), else opens its folder.
Result<void> reveal_item(const std::string& path);

}  // namespace kelpa::platform
