#pragma once
// The gauge pictures: which of the eleven a directory's share of its drive shows.

// The gauge image of a share of the drive in percent: bucket (p + 5) / 10 of gaugeImage, or
// 0 (image 0 of the list) when that is outside 0..10 or p is not a number.
int GaugeImageFor(const int (&gaugeImage)[11], double percent);
