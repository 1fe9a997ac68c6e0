function [x, bias, plan] = nu_solutions(plan, x, bias)
% The solutions of the nu forms' duals (NU_PROBLEMS), each with the two
% multipliers BIAS{p} of its groups, as the model keeps them: decision
% values kernel(z, X) * x + bias, as for the C and epsilon forms.
%   nu-classification: with lambda_1 and lambda_2 the multipliers of the
%     first and second class, r = (lambda_1 - lambda_2) / 2 scales the
%     solution, x / r, and the offset is (lambda_1 + lambda_2) / (2 r):
%     LIBSVM's model, whose rho is -(lambda_1 + lambda_2) / (2 r).
%   nu-regression: the offset (lambda_1 + lambda_2) / 2, and the tube's
%     half-width (lambda_1 - lambda_2) / 2, which nu chose, in
%     MODEL.epsilon.
  for p = 1:numel(x)
    lambda = bias{p};
    if strcmp(plan.model.type, 'classification')
      r = (lambda(1) - lambda(2)) / 2;
      if ~(r > 0)
        % The classes' hulls, reduced as Nu allows, meet: no margin, and
        % a model scaled by 1 / r would be Inf or NaN.
        pair = plan.model.pairs(p, :);
        fail('badOption', ['''Nu'' %g leaves no margin between classes %d and %d (of ' ...
                           'MODEL.classes): their points, weighed as Nu allows, overlap'], ...
             plan.model.nu, pair(1), pair(2));
      end
      x{p} = x{p} / r;
      bias{p} = (lambda(1) + lambda(2)) / (2 * r);
    else
      bias{p} = (lambda(1) + lambda(2)) / 2;
      plan.model.epsilon = (lambda(1) - lambda(2)) / 2;
    end
  end
end
