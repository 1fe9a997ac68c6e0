function p = sigmoid_values(f, A, B)
% 1 ./ (1 + exp(f .* A + B)) for the decision values F (one column per
% classifier, A and B rows), without exp of a large positive number.
  z = f .* A + B;
  e = exp(-abs(z));
  p = e ./ (1 + e);
  negative = z < 0;
  p(negative) = 1 ./ (1 + e(negative));
end
