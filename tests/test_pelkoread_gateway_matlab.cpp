// The pelkoread gateway as a MATLAB build (MATLAB_MEX_FILE): its interrupt
// poll asks utIsInterruptPending and leaves with pelkoread:interrupted.
#include "test_pelkoread_gateway.cpp"
