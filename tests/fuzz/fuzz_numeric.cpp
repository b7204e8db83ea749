// tabl, the tolerant reader of the number texts Bridge sends: any text, never a crash,
// never a hang, never undefined behaviour.
#include "FuzzHome.h"
#include "common/NumericEvaluator.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    volatile double value = tabl(text);
    (void)value;
    return 0;
}
