# The units of each module, relative to src/: the one list that the
# Makefile includes and that make.m and CMake (mex.cmake, the tests) read.
# A new unit is one word here; a new module is one word in MODULES and one
# <module>_SOURCES line. Lines are NAME = words, where a word $(NAME) stands
# for the words of a list above it; a line may go on after a backslash.

MODULES = pelkomex pelkodata ravelin pelkoread

# The solver.
SOLVER_UNITS = pelko/pelko.cpp pelko/cache.cpp pelko/active_set.cpp \
  pelko/iterate_gs1.cpp pelko/iterate_gs2.cpp pelko/iterate_batch.cpp pelko/run.cpp
# Kernel values from data, shared by ravelin and pelkodata's rows.
KERNEL_UNITS = pelko/kernel_matrix.cpp pelko/kernel_rows.cpp pelko/float_functions.cpp
# Blocks of kernel rows through the host's BLAS (pelkodata's 'blas' products).
BLAS_UNITS = pelko/blas_block.cpp
# The thread pool of the solver's sweeps and of the kernel fills.
POOL_UNITS = pelko/thread_pool.cpp
# What every gateway checks, and the options table (whose threads option
# asks the pool for the machine's count).
GATEWAY_UNITS = front/gateway_checks.cpp front/module_options.cpp
# The solver modules' front end.
FRONT_UNITS = front/host_console.cpp front/solve_one.cpp front/solve_report.cpp \
  front/solve_many.cpp

pelkomex_SOURCES = pelkomex.cpp $(GATEWAY_UNITS) $(FRONT_UNITS) $(SOLVER_UNITS) \
  $(POOL_UNITS)
pelkodata_SOURCES = pelkodata.cpp pelkodata_kernel.cpp pelkodata_shared_rows.cpp pelkodata_handle.cpp front/kernel_arguments.cpp $(GATEWAY_UNITS) \
  $(FRONT_UNITS) $(SOLVER_UNITS) $(KERNEL_UNITS) $(BLAS_UNITS) $(POOL_UNITS)
pelkoread_SOURCES = pelkoread.cpp svmlight_text.cpp model_header.cpp $(GATEWAY_UNITS) \
  $(POOL_UNITS)
ravelin_SOURCES = ravelin.cpp front/kernel_arguments.cpp $(GATEWAY_UNITS) $(KERNEL_UNITS) \
  $(POOL_UNITS)

# The core library of the unit tests and benchmarks (CMake only): the
# solver, the kernel unit and the support units the modules do not use.
LIBRARY_SOURCES = $(SOLVER_UNITS) $(KERNEL_UNITS) $(BLAS_UNITS) $(POOL_UNITS) pelko/messages.cpp \
  pelko/vector.cpp
