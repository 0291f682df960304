#pragma once
// Where a write to a path really lands: links on the last part of the path are followed to
// the file they name, so that saving keeps the link and changes its target, as editors do.

#include <string>
#include <sys/stat.h>

// Path with every link on its last part followed (relative links from the link's folder).
// A dangling link gives the missing file it names. Returns false with Err = ELOOP when
// the links go round in a circle or nest too deep.
bool ResolveFileLinks(const std::string& Path, std::string& Target, int& Err);

// The folder part of Path: "." for a bare name, "/" for a name in the root.
std::string FolderOfPath(const std::string& Path);

// True for an existing file the user must not replace: one the user may not write, or one
// without any write permission (which root could write, but cp and editors would not).
bool IsReadOnlyFile(const std::string& Path, const struct stat& Stat);
