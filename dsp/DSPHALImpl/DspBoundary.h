// The DSP families' exported-call boundary: that of the families that return
// a code, with the DSP families' own rule for output records.
#pragma once
#include <cstring>
#include <utility>

#include "dsp/DSPHALImpl/DspSupport.h"
#include "status/errors/FamilyBoundary.h"

namespace dsphal::boundary {

using vqcall::boundary::close;
using vqcall::boundary::copyIn;
using vqcall::boundary::open;
using vqcall::boundary::run;

// An output record: call(Record*) works on a copy of the host's record,
// which the host receives back however the call ends, as if it had been
// written in place (a kernel that answers with an error has still filled it).
template <class Record, class Host, class Call>
void through(Host* host, Call&& call) {
  vqcall::boundary::handBack<Record>(host, std::forward<Call>(call));
}

// A value received into a variable of the library's own: the host gets it
// only from a call that succeeded.
template <class Record, class Host, class Call>
void afterSuccess(Host* host, Call&& call) {
  vqcall::boundary::through<Record>(host, std::forward<Call>(call));
}

}  // namespace dsphal::boundary
