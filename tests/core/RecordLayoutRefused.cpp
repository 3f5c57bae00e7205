// Does not build, by design: the record's layout names neither every member nor every
// byte of it (the test that compiles this expects the refusal). LEFT_OUT: a member added
// and not named; PADDED: every member named, but padding where another could hide.
#include "DataModel.h"

#if defined(LEFT_OUT)
struct Reading
{
    int16_t value = 0;
    int16_t added = 0;
};
template <> struct ModelLayout<Reading>
{
    static std::vector<ModelFieldRun> runs() { return RecordRuns<Reading, &Reading::value>(); }
};
#elif defined(PADDED)
struct Reading
{
    qint64 at = 0;
    int16_t value = 0;
};
template <> struct ModelLayout<Reading>
{
    static std::vector<ModelFieldRun> runs() { return RecordRuns<Reading, &Reading::at, &Reading::value>(); }
};
#endif

VQ_MODEL_VARIABLE(Reading, LastReading)
