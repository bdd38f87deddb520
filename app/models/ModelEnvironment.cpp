/*
 * Holds the installed environment without owning it, so null must be installed before that object
 * is destroyed.
 */
#include "models/ModelEnvironment.h"

namespace models {

namespace {
ModelEnvironment defaultEnvironment;
ModelEnvironment* installed = nullptr;
}  // namespace

ModelEnvironment& Environment() { return installed ? *installed : defaultEnvironment; }
void SetModelEnvironment(ModelEnvironment* environment) { installed = environment; }

}  // namespace models
