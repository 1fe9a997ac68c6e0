// Test double of the MEX interface: the part of the array and host API that
// our two gateways call, so that they link into plain C++ test and fuzz
// programs. Only the documented names are kept; every definition here is our
// own. What the double does on each call is in mex_double.h.
#ifndef PELKO_TESTS_MEX_H
#define PELKO_TESTS_MEX_H

#include <cstddef>

typedef std::size_t mwSize;
typedef std::size_t mwIndex;
typedef bool mxLogical;

enum mxClassID {
    mxUNKNOWN_CLASS,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
};

enum mxComplexity { mxREAL, mxCOMPLEX };

struct mxArray;

extern "C" {

// The gateway under test defines it.
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

bool mxIsDouble(const mxArray *a);
bool mxIsComplex(const mxArray *a);
bool mxIsSparse(const mxArray *a);
mwSize mxGetNumberOfDimensions(const mxArray *a);
std::size_t mxGetM(const mxArray *a);
std::size_t mxGetN(const mxArray *a);
std::size_t mxGetNumberOfElements(const mxArray *a);
mwSize mxGetNzmax(const mxArray *a);
double *mxGetPr(const mxArray *a);
mwIndex *mxGetIr(const mxArray *a);
mwIndex *mxGetJc(const mxArray *a);
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray *mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID cls,
                                     mxComplexity complexity);
// Room for nzmax entries, column starts all 0 (real double only).
mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity complexity);

// Structs, logicals, text and scalars: options in, reports out.
mxClassID mxGetClassID(const mxArray *a);
bool mxIsStruct(const mxArray *a);
bool mxIsLogical(const mxArray *a);
bool mxIsChar(const mxArray *a);
bool mxIsNumeric(const mxArray *a);
bool mxIsEmpty(const mxArray *a);
int mxGetNumberOfFields(const mxArray *a);
const char *mxGetFieldNameByNumber(const mxArray *a, int field);
mxArray *mxGetField(const mxArray *a, mwIndex element, const char *name);
double mxGetScalar(const mxArray *a);
mxLogical *mxGetLogicals(const mxArray *a);
mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names);
void mxSetField(mxArray *a, mwIndex element, const char *name, mxArray *value);
mxArray *mxCreateDoubleScalar(double value);
mxArray *mxCreateLogicalScalar(mxLogical value);
mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n);
mxArray *mxCreateString(const char *text);
// 0 when the text and its terminating zero fit in length chars, else 1
// (the text cut to fit).
int mxGetString(const mxArray *a, char *out, mwSize length);
// The text in a block of mxMalloc's, null when a is not char.
char *mxArrayToString(const mxArray *a);

// Cells: many problems in one call.
bool mxIsCell(const mxArray *a);
mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
mxArray *mxGetCell(const mxArray *a, mwIndex element);
void mxSetCell(mxArray *a, mwIndex element, mxArray *value);

void mexErrMsgIdAndTxt(const char *id, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void mexWarnMsgIdAndTxt(const char *id, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int mexPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int mexEvalString(const char *command);
// The double holds no functions to call: every call fails, as a trapped
// error does, returning a struct with fields identifier and message.
mxArray *mexCallMATLABWithTrap(int nargout, mxArray *argout[], int nargin, mxArray *argin[],
                               const char *name);
void mxDestroyArray(mxArray *a);
bool mxIsClass(const mxArray *a, const char *name);
mxArray *mxGetProperty(const mxArray *a, mwIndex element, const char *name);
int mexAtExit(void (*handler)(void));
// Memory the host frees itself when the call ends, however it ends.
void *mxMalloc(std::size_t bytes);
void mxFree(void *block);
// MATLAB's query for a pending Ctrl-C (not part of the documented API).
bool utIsInterruptPending(void);

} // extern "C"

#endif
