#include "sizes/gauge.h"

int GaugeImageFor(const int (&gaugeImage)[11], double percent)
{
    const double k = (percent + 5.0) * 0.1;
    // Checked before the conversion: a NaN or a huge value has no integer.
    if (!(k > -1.0 && k < 11.0))
        return 0;
    const int bucket = static_cast<int>(k);
    if (bucket < 0 || bucket > 10)
        return 0;
    return gaugeImage[bucket];
}
