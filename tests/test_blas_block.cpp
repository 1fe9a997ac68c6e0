// Blocks of kernel rows through the host's sgemm (BlasBlock) against the
// kernel's definition summed here in long double, within the rounding a
// single-precision product allows:
//
//   inputs rounded to float, products summed in float in any order:
//     |dot - u'v| <= E = (d + 3) 2^-24 sum_t |u_t v_t|
//   linear:      |out - u'v| <= E + 2^-24 (|u'v| + E)
//   polynomial:  (a s + b)^p moves by at most p |a| (|a| (|s| + E) + |b|)^(p-1) E
//   Gaussian:    the squared distance |u|^2 + |v|^2 - 2 dot is within 2E (plus
//                the norms' rounding in double) of the true one, so the value
//                lies between exp(-g (dist + 2E)) and exp(-g max(0, dist - 2E))
//
// each then rounded to float (2^-24 relative more, or 2^-149 absolute
// below float's normal range).
#include "blas_block.h"
#include "kernel.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Points {
    std::size_t d, n;
    std::vector<double> value;  // column-major d by n
    kernel::FullData view() const { return kernel::FullData{d, n, value.data()}; }
};

// Mixed signs and scales, a quarter zeros.
Points points(std::size_t d, std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Points X{d, n, std::vector<double>(d * n)};
    for (std::size_t e = 0; e < d * n; ++e) {
        const double v = u(random);
        X.value[e] = std::fabs(v) < 0.25 ? 0.0 : v * std::pow(10.0, double(e % 3));
    }
    return X;
}

struct Sums {
    long double dot, distance, magnitude;  // u'v, |u - v|^2, sum |u_t v_t|
};

Sums sums_of(const Points &X, int i, int j)
{
    Sums s{0.0L, 0.0L, 0.0L};
    for (std::size_t t = 0; t < X.d; ++t) {
        const long double a = X.value[t + std::size_t(i) * X.d];
        const long double b = X.value[t + std::size_t(j) * X.d];
        s.dot += a * b;
        s.distance += (a - b) * (a - b);
        s.magnitude += std::fabs(a * b);
    }
    return s;
}

// Whether v is the kernel value of columns i and j within the bounds above.
::testing::AssertionResult within_bound(const kernel::Parameters &k, const Points &X, int i,
                                        int j, float v)
{
    const double f = 0x1p-24;
    const Sums s = sums_of(X, i, j);
    const double E = double(X.d + 3) * f * double(s.magnitude);
    double low = 0.0, high = 0.0;
    switch (k.code) {
    case kernel::Code::linear: {
        const double slack = E + f * (std::fabs(double(s.dot)) + E);
        low = double(s.dot) - slack;
        high = double(s.dot) + slack;
        break;
    }
    case kernel::Code::polynomial: {
        const double value = std::pow(k.p0 * double(s.dot) + k.p1, k.p2);
        const double slope = k.p2 * std::fabs(k.p0) *
                             std::pow(std::fabs(k.p0) * (std::fabs(double(s.dot)) + E) +
                                          std::fabs(k.p1),
                                      k.p2 - 1.0);
        const double slack = slope * E + f * (std::fabs(value) + slope * E);
        low = value - slack;
        high = value + slack;
        break;
    }
    case kernel::Code::gaussian: {
        // The norms in double: d terms each, 2^-53 apiece.
        const long double own = sums_of(X, i, i).dot, partner = sums_of(X, j, j).dot;
        const double spread = 2.0 * E + double(X.d + 2) * 0x1p-53 * double(own + partner);
        const double distance = i == j ? 0.0 : double(s.distance);
        low = std::exp(-k.p0 * (distance + spread)) * (1.0 - 2.0 * f);
        high = std::exp(-k.p0 * std::max(0.0, distance - spread)) * (1.0 + 2.0 * f);
        if (i == j && v != 1.0f)
            return ::testing::AssertionFailure() << "K(" << i << ", " << i << ") = " << v;
        break;
    }
    default:
        break;
    }
    // Below float's normal range the rounding is absolute.
    low -= 0x1p-148;
    high += 0x1p-148;
    if (double(v) >= low && double(v) <= high)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "K(" << i << ", " << j << ") = " << v
                                         << " outside [" << low << ", " << high << "]";
}

kernel::Parameters parameters_of(kernel::Code code, std::size_t d)
{
    const double linear[1] = {0.0}, polynomial[3] = {0.3, 1.0, 3.0};
    const double gaussian[1] = {1.0 / (4.0 * double(d))};
    switch (code) {
    case kernel::Code::linear: return kernel::Parameters(code, linear);
    case kernel::Code::polynomial: return kernel::Parameters(code, polynomial);
    default: return kernel::Parameters(code, gaussian);
    }
}

// The rows of a block and the partners' columns: a permutation with
// repeats, so that rows meet themselves at varied positions.
std::vector<int> columns_of(std::size_t count, std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<int> c(count);
    for (std::size_t e = 0; e < count; ++e)
        c[e] = int(random() % n);
    return c;
}

} // namespace

TEST(BlasBlock, ValuesWithinTheProductsRoundingOfTheDefinition)
{
    struct Case {
        std::size_t d, n, count;
    };
    const Case cases[] = {{1, 20, 1}, {7, 37, 5}, {64, 500, 64}, {300, 129, 33}, {16, 1000, 2}};
    for (const kernel::Code code :
         {kernel::Code::linear, kernel::Code::polynomial, kernel::Code::gaussian})
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << "code " << int(code) << " d " << c.d << " n "
                                              << c.n << " rows " << c.count);
            const Points X = points(c.d, c.n, unsigned(c.d * 31 + c.n));
            const kernel::Parameters k = parameters_of(code, c.d);
            ThreadPool pool(3);
            kernel::BlasBlock block(k, X.view());
            block.set_pool(&pool);
            ASSERT_TRUE(block.usable());
            // Three blocks on one object, each over other partners: what it
            // keeps of the last one must not leak into the next.
            for (unsigned round = 0; round < 3; ++round) {
                const std::size_t n = c.n - round * (c.n / 4);
                std::vector<int> rows = columns_of(c.count, c.n, round + 1);
                std::vector<int> index = columns_of(n, c.n, round + 7);
                index[n / 2] = rows[0];  // a row against itself
                std::vector<float> out(c.count * n);
                block.fill(rows.data(), int(c.count), index.data(), int(n), out.data());
                for (std::size_t r = 0; r < c.count; ++r)
                    for (std::size_t q = 0; q < n; ++q)
                        ASSERT_TRUE(within_bound(k, X, rows[r], index[q], out[r * n + q]))
                            << "round " << round;
            }
        }
}

// The product runs on the BLAS's own threads; the pool converts the data and
// applies the kernel entry by entry, so its size changes no bit, and a block
// asked for again is the same.
TEST(BlasBlock, SameBitsOnEveryCallAndForAnyPool)
{
    const Points X = points(50, 700, 5);
    const kernel::Parameters k = parameters_of(kernel::Code::gaussian, 50);
    const std::vector<int> rows = columns_of(40, 700, 1), index = columns_of(700, 700, 2);
    std::vector<float> first;
    for (const int threads : {1, 2, 15}) {
        ThreadPool pool(threads);
        kernel::BlasBlock block(k, X.view());
        block.set_pool(&pool);
        for (int call = 0; call < 2; ++call) {
            std::vector<float> out(rows.size() * index.size());
            block.fill(rows.data(), int(rows.size()), index.data(), int(index.size()), out.data());
            if (first.empty())
                first = out;
            EXPECT_EQ(0, std::memcmp(first.data(), out.data(), out.size() * sizeof(float)))
                << threads << " threads, call " << call;
        }
    }
}

// Values a single-precision product would overflow or that it cannot
// carry are left to the exact fill.
TEST(BlasBlock, RefusesDataTheProductCannotCarry)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double planted;
        bool usable;
    };
    // d = 4: the bound is sqrt(FLT_MAX / 16), about 4.6e18.
    const Case cases[] = {{1e18, true}, {-1e18, true}, {1e19, false}, {inf, false},
                          {-inf, false}, {nan, false}};
    for (const Case &c : cases) {
        Points X = points(4, 10, 3);
        X.value[17] = c.planted;
        kernel::BlasBlock block(parameters_of(kernel::Code::gaussian, 4), X.view());
        EXPECT_EQ(block.usable(), c.usable) << c.planted;
    }
}
