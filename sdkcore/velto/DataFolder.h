#ifndef VELTO_DATAFOLDER_H
#define VELTO_DATAFOLDER_H

// The application name and the data folder, as initialise settles them before
// the log starts. Host thread, inside initialise.

#include <string>

namespace Velto {

// Removes the characters ~ # % ^ & * ( ) = + ? [ ] { } < > | ; ' : \ / " and
// the blank from applicationName (the rest keeps its order); an empty result
// becomes "velto". logFileName becomes the name + ".log".
void makeLogFileName(std::string& logFileName, std::string& applicationName);

// Resolves homeFolder in place: an existing directory as given (with a
// trailing "/"; never "." or ".."), else a folder under $HOME/.local/share/, named by homeFolder
// when it is a plain name and by applicationName otherwise, created (one
// level, mode 0755) when missing. False, and homeFolder unchanged, when no
// such folder can be had.
bool resolveHomeFolder(std::string& homeFolder, const std::string& applicationName);

}  // namespace Velto

#endif
