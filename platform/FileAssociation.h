#pragma once

// Opening "*.vantro" files with this program: a MIME type under
// $XDG_DATA_HOME/mime/packages, a desktop entry under
// $XDG_DATA_HOME/applications and the default in $XDG_CONFIG_HOME/mimeapps.list.
bool IsFileAssociated();
void SetFileAssociation(bool on);
