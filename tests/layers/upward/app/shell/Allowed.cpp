// The GUI folders may include each other.
#include "windows/Hvvset16ch.h"
void Start(THVMainForm* form) { form->GesStatTimer->SetEnabled(true); }
