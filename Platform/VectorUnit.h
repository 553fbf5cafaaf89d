#pragma once

namespace corvanta::VectorUnit {

// Clears the upper halves of the wide vector registers where the processor has them (and does
// nothing where it does not). Some of Qt's wide routines return without doing so, among them its
// fill and the painting of text and curves; the SSE routines that run next, Qt's smooth scale
// first, then run several times slower on this hardware. Called before such a routine.
void settle();

} // namespace corvanta::VectorUnit
