#include <QtGlobal>

// Registers the compiled-in string tables; a static library's resources are only
// linked when something refers to them.
void InitStringResources()
{
    Q_INIT_RESOURCE(vqstrings);
}
