// The positional command-line switches, read where they act.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Stores the program's arguments (argv[0] first); main does this once, tests may set their own.
void SetArguments(const QStringList& arguments);
// Argument n (1 = the first after the program name); empty when there is none.
QString Argument(int n);
// How many arguments follow the program name.
int ArgumentCount();

}  // namespace platform
