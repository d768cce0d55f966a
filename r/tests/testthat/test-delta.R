# The delta method's standard errors from R: covariances as files, labelled matrices, a mirt vcov()
# with its mod2values() and an equateIRT form give the command's numbers on the same files.

delta_dir <- function(...) file.path(vordex_repo(), "tests", "link", "data", "delta", ...)
chain_delta <- function(...) file.path(vordex_repo(), "tests", "chain", "data", "delta", ...)

# A covariance file as a labelled matrix, its numbers read exactly as written.
cov_matrix <- function(path) {
  cols <- vordex:::.read_csv_columns(path, "param")
  m <- do.call(cbind, cols[-1])
  dimnames(m) <- list(cols$param, names(cols)[-1])
  m
}

# Relative agreement with a value pinned from the tools/ references.
expect_rel <- function(got, want, tol = 1e-6) expect_true(all(abs(got - want) <= tol * abs(want) + 1e-15), info = paste(got, want))

# The command's delta results on a fixture's files (the slope-intercept ones with si = TRUE).
cli_link <- function(c, si = FALSE) {
  s <- if (si) "-si" else ""
  run <- run_binary(c(delta_dir(c, "from.csv"), delta_dir(c, "to.csv"), "--se", "delta", "--symmetric",
                      "--from-cov", delta_dir(c, paste0("from-cov", s, ".csv")), "--to-cov", delta_dir(c, paste0("to-cov", s, ".csv")),
                      if (si) c("--cov-param", "slope-intercept"), "--json", "-"))
  expect_equal(run$status, 0)
  vordex:::parse_link_json(run$out)
}

results_of <- function(res) res$results

test_that("a link's delta errors from matrices equal the command's on the files, and the reference's", {
  ref <- utils::read.csv(delta_dir("reference.csv"), colClasses = c(case = "character", method = "character"))
  for (c in c("3pl", "graded")) for (si in c(FALSE, TRUE)) {
    s <- if (si) "-si" else ""
    expected <- cli_link(c, si)
    r <- ref[ref$case == c, ]
    got <- expected$results[match(paste(tolower(r$method), toupper(r$symmetric)), paste(expected$results$method, expected$results$symmetric)), ]
    expect_rel(got$se_A, r$se_A)
    expect_rel(got$se_K, r$se_K)
    expect_rel(got$cov_AK, r$cov_AK)
    files <- delta_dir(c, paste0(c("from-cov", "to-cov"), s, ".csv"))
    param <- if (si) "slope-intercept"
    by_file <- vordex_link(delta_dir(c, "from.csv"), delta_dir(c, "to.csv"), se = "delta", symmetric = TRUE,
                           from_cov = files[1], to_cov = files[2], cov_param = param)
    expect_identical(as_document(by_file), expected)
    by_matrix <- vordex_link(delta_dir(c, "from.csv"), delta_dir(c, "to.csv"), se = "delta", symmetric = TRUE,
                             from_cov = vordex_cov(cov_matrix(files[1]), param = param),
                             to_cov = vordex_cov(cov_matrix(files[2]), param = param))
    expect_identical(results_of(by_matrix), expected$results)
  }
})

# The 3PL and graded fixtures' slope-intercept matrices as a mirt fit gives them: vcov() named
# NAME.PARNUM, and mod2values() rows (a1, d or d1.., g, u and an a2 per item) numbering them.
as_mirt <- function(m) {
  labels <- rownames(m)
  item <- sub(":[^:]*$", "", labels)
  param <- sub("^.*:", "", labels)
  items <- unique(item)
  rows <- do.call(rbind, lapply(items, function(i) {
    names <- c("a1", "a2", sort(unique(param[item == i & param != "a"])), "u")
    data.frame(group = "all", item = i, class = "dich", name = sub("^a$", "a1", names), stringsAsFactors = FALSE)
  }))
  rows$parnum <- seq_len(nrow(rows))
  rows <- rows[rev(seq_len(nrow(rows))), ]  # looked up by number, not by place
  name <- ifelse(param == "a", "a1", param)
  num <- rows$parnum[match(paste(item, name), paste(rows$item, rows$name))]
  v <- unname(m)
  dimnames(v) <- rep(list(paste0(name, ".", num)), 2)
  list(vcov = v, pars = rows)
}

# The same as an equateIRT form: coefficients Dscrmn.ITEM, Dffclt.ITEM, Gussng.ITEM and var.
as_equateirt <- function(m, items) {
  labels <- rownames(m)
  item <- sub(":[^:]*$", "", labels)
  param <- sub("^.*:", "", labels)
  kind <- c(a = "Dscrmn", d = "Dffclt", g = "Gussng")[param]
  column <- c(a = "a", d = "b", g = "c")[param]
  coefs <- vapply(seq_along(labels), function(k) items[[column[k]]][match(item[k], items$item)], 0)
  names(coefs) <- paste0(kind, ".", item)
  list(coefficients = coefs, var = unname(m))
}

test_that("a mirt vcov() with mod2values() and an equateIRT form give the slope-intercept file's errors", {
  for (c in c("3pl", "graded")) {
    expected <- cli_link(c, si = TRUE)
    si <- lapply(c("from-cov-si.csv", "to-cov-si.csv"), function(f) cov_matrix(delta_dir(c, f)))
    mirt <- lapply(si, as_mirt)
    conv <- lapply(mirt, function(x) vordex_cov(x$vcov, items = x$pars))
    for (k in 1:2) {
      expect_identical(dimnames(conv[[k]]), dimnames(si[[k]]))
      expect_identical(unname(unclass(conv[[k]])[, ]), unname(si[[k]]))
      expect_identical(attr(conv[[k]], "cov_param"), "slope-intercept")
    }
    res <- vordex_link(delta_dir(c, "from.csv"), delta_dir(c, "to.csv"), se = "delta", symmetric = TRUE,
                       from_cov = conv[[1]], to_cov = conv[[2]])
    expect_identical(results_of(res), expected$results)
    if (c != "3pl") next
    items <- lapply(c("from.csv", "to.csv"), function(f) vordex:::read_items(delta_dir(c, f)))
    forms <- Map(as_equateirt, si, items)
    res <- vordex_link(delta_dir(c, "from.csv"), delta_dir(c, "to.csv"), se = "delta", symmetric = TRUE,
                       from_cov = forms[[1]], to_cov = forms[[2]])
    expect_identical(results_of(res), expected$results)
    # A modIRT object of both forms: its items and its covariances, FROM form 1 onto form 2.
    mod <- structure(list(from = forms[[1]], to = forms[[2]]), class = "modIRT")
    by_mod <- vordex_link(mod, model = "3pl", se = "delta", symmetric = TRUE)
    two <- as_vordex_items(mod)$items
    given <- vordex_link(two[[1]], two[[2]], model = "3pl", se = "delta", symmetric = TRUE, from_cov = forms[[1]],
                         to_cov = forms[[2]])
    expect_identical(results_of(by_mod), results_of(given))
    expect_true(all(is.finite(by_mod$results$cov_AK)))
  }
})

test_that("covariances that cannot be used are R errors naming what is wrong", {
  m <- cov_matrix(delta_dir("3pl", "from-cov-si.csv"))
  mirt <- as_mirt(m)
  u <- mirt$vcov
  at <- mirt$pars$parnum[mirt$pars$item == "M03" & mirt$pars$name == "u"]
  dimnames(u)[[1]][1] <- dimnames(u)[[2]][1] <- paste0("u.", at)
  a2 <- mirt$vcov
  at2 <- mirt$pars$parnum[mirt$pars$item == "M01" & mirt$pars$name == "a2"]
  dimnames(a2)[[1]][2] <- dimnames(a2)[[2]][2] <- paste0("a2.", at2)
  asym <- m
  asym[1, 2] <- asym[1, 2] * 1.1
  good <- form <- as_equateirt(m, vordex:::read_items(delta_dir("3pl", "from.csv")))
  names(form$coefficients)[1] <- "Dffclt1.M03"
  to <- delta_dir("3pl", "to-cov-si.csv")
  expect_error(vordex_cov(u, items = mirt$pars), "parameter u of item M03 has no place in the slope-intercept covariance",
               fixed = TRUE)
  expect_error(vordex_cov(a2, items = mirt$pars), "parameter a2 of item M01 has no place", fixed = TRUE)
  cases <- list(
    list(from = unname(m), message = "a covariance matrix needs its parameters' labels as its row and column names"),
    list(from = mirt$vcov, message = paste0("covariance label \"", rownames(mirt$vcov)[1],
                                            "\" is not ITEM:PARAM (a mirt vcov() matrix needs items = mod2values(fit))")),
    list(from = form, message = "equateIRT coefficient \"Dffclt1.M03\" is not Dscrmn.ITEM"),
    list(from = vordex_cov(asym, param = "slope-intercept"),
         message = sprintf("from_cov (matrix):3: column 2 (M03:g): the matrix is not symmetric: '%.17g' here, '%.17g' at line 2, column 3",
                           asym[2, 1], asym[1, 2])),
    list(from = m, message = "from_cov and to_cov are on different parameterisations (irt and slope-intercept)",
         to = vordex_cov(m, param = "slope-intercept")),
    list(from = vordex_cov(m, param = "slope-intercept"), param = "irt",
         message = "cov_param is irt but a covariance given is on the slope-intercept parameterisation"))
  for (case in cases) {
    expect_error(vordex_link(delta_dir("3pl", "from.csv"), delta_dir("3pl", "to.csv"), se = "delta",
                             from_cov = case$from, to_cov = if (is.null(case$to)) to else case$to,
                             cov_param = if (is.null(case$param)) "slope-intercept" else case$param),
                 case$message, fixed = TRUE)
  }
  expect_error(vordex_cov(mirt$vcov, items = transform(mirt$pars, name = rev(name))), "give the mod2values() of the same fit",
               fixed = TRUE)
  expect_error(vordex_cov(good, param = "irt"), "an equateIRT covariance is on the slope-intercept parameterisation, not irt",
               fixed = TRUE)
})

test_that("a delta link's vcov carries cov_AK, its summary the errors; no errors name the delta method", {
  files <- delta_dir("3pl", c("from-cov.csv", "to-cov.csv"))
  l <- vordex_link(delta_dir("3pl", "from.csv"), delta_dir("3pl", "to.csv"), se = "delta", from_cov = files[1],
                   to_cov = cov_matrix(files[2]))
  sl <- l$results[l$results$method == "sl", ]
  expect_identical(vcov(l), matrix(c(sl$se_A^2, sl$cov_AK, sl$cov_AK, sl$se_K^2), 2, dimnames = list(c("A", "K"), c("A", "K"))))
  expect_identical(summary(l)$coefficients$cov_AK, l$results$cov_AK)
  expect_length(grep("cov(A,K)", capture.output(print(l)), fixed = TRUE), 1L)
  expect_error(vcov(vordex_link(delta_dir("3pl", "from.csv"), delta_dir("3pl", "to.csv"))),
               "run with se = \"jackknife\", \"bootstrap\" or \"delta\"", fixed = TRUE)
})

test_that("an equating's delta errors from matrices are the command's and the reference's", {
  d <- delta_dir("3pl")
  cli <- run_binary(c(file.path(d, c("from.csv", "to.csv")), "--se", "delta", "--link-method", "sl", "--cov-param",
                      "slope-intercept", "--from-cov", file.path(d, "from-cov-si.csv"), "--to-cov", file.path(d, "to-cov-si.csv"),
                      "--json", "-"), "equate")
  expect_equal(cli$status, 0)
  expected <- vordex:::parse_equate_json(cli$out)
  si <- lapply(c("from-cov-si.csv", "to-cov-si.csv"), function(f) as_mirt(cov_matrix(file.path(d, f))))
  eq <- vordex_equate(file.path(d, "from.csv"), file.path(d, "to.csv"), link_method = "sl", se = "delta",
                      from_cov = vordex_cov(si[[1]]$vcov, si[[1]]$pars), to_cov = vordex_cov(si[[2]]$vcov, si[[2]]$pars))
  expect_identical(eq$tse, expected$tse)
  expect_identical(eq$ose, expected$ose)
  expect_true(sum(is.finite(eq$ose$se)) > 3)
  ref <- utils::read.csv(file.path(vordex_repo(), "tests", "equate", "data", "delta", "reference.csv"))
  ref <- ref[ref$case == "3pl" & ref$link_method == "SL", ]
  at <- match(ref$score, eq$tse$score)
  expect_rel(eq$tse$equivalent[at], ref$equivalent)
  expect_rel(eq$tse$se[at], ref$se)
  expect_false(is.na(summary(eq)$conversions$mean_se[1]))
})

test_that("a chain's per-form covariances and tests: the plan file's numbers, the reference's", {
  dir <- chain_delta()
  args <- c("--base", "B", "--method", "mm,ms,hb,sl", "--se", "delta", "--test", "paths,identity")
  cli <- run_binary(c(file.path(dir, "plan.csv"), args, "--json", "-"), "chain")
  expect_equal(cli$status, 0)
  expected <- vordex:::parse_chain_json(cli$out)
  opts <- list(base = "B", methods = c("mm", "ms", "hb", "sl"), se = "delta", test = c("paths", "identity"))
  by_file <- do.call(vordex_chain, c(list(file.path(dir, "plan.csv")), opts))
  expect_identical(as_document(by_file), expected)

  plan <- utils::read.csv(file.path(dir, "plan.csv"), colClasses = "character")[c("from", "to")]
  forms <- lapply(c(P = "P.csv", Q = "Q.csv", B = "B.csv", R = "R.csv"), function(f) file.path(dir, f))
  cov <- list(P = cov_matrix(file.path(dir, "P-cov.csv")), Q = file.path(dir, "Q-cov.csv"),
              B = cov_matrix(file.path(dir, "B-cov.csv")), R = cov_matrix(file.path(dir, "R-cov.csv")))
  by_frame <- do.call(vordex_chain, c(list(plan, forms = forms, cov = cov), opts))
  expect_identical(as_document(by_frame), expected)
  expect_identical(as.data.frame(by_frame, table = "tests"), by_frame$tests)
  # A data frame plan's own covariance cells are read from the working directory.
  old <- setwd(dir)
  on.exit(setwd(old))
  own <- utils::read.csv("plan.csv", colClasses = "character")
  expect_identical(as_document(do.call(vordex_chain, c(list(own), opts))), expected)
  setwd(old)

  # The tests and the shortest paths' errors against tools/chain_delta_reference.py's.
  ref <- utils::read.csv(file.path(dir, "tests.csv"), colClasses = c(ring = "character"))
  t <- by_frame$tests
  expect_identical(nrow(t), nrow(ref))
  expect_identical(t$method, tolower(ref$method))
  expect_identical(paste(t$test, t$form, ifelse(is.na(t$ring), "", t$ring)), paste(ref$test, ref$form, ref$ring))
  expect_equal(t$df, ref$df)
  expect_rel(t$statistic, ref$statistic)
  expect_rel(t$p_value, ref$p_value)
  se <- utils::read.csv(file.path(dir, "reference.csv"))
  se <- se[se$rule == "shortest", ]
  f <- by_frame$forms[match(paste(tolower(se$method), se$form), paste(by_frame$forms$method, by_frame$forms$form)), ]
  expect_rel(f$se_A, se$se_A)
  expect_rel(f$se_K, se$se_K)
  expect_rel(f$cov_AK, se$cov_AK)
  expect_identical(vcov(by_frame, "P", "sl")[["A", "K"]], f$cov_AK[f$method == "sl" & f$form == "P"])
})

test_that("a chain's slope-intercept matrices write the plan's cov_param; rows of two parameterisations are refused", {
  d <- delta_dir("3pl")
  plan <- tempfile(fileext = ".csv")
  on.exit(unlink(plan))
  writeLines(c("from,to,from_file,to_file,from_cov,to_cov,cov_param",
               paste("F,T", file.path(d, "from.csv"), file.path(d, "to.csv"), file.path(d, "from-cov-si.csv"),
                     file.path(d, "to-cov-si.csv"), "slope-intercept", sep = ",")), plan)
  cli <- run_binary(c(plan, "--method", "sl,hb", "--se", "delta", "--json", "-"), "chain")
  expect_equal(cli$status, 0)
  expected <- vordex:::parse_chain_json(cli$out)
  si <- lapply(c(F = "from-cov-si.csv", T = "to-cov-si.csv"), function(f) vordex_cov(cov_matrix(file.path(d, f)), param = "slope-intercept"))
  forms <- list(F = file.path(d, "from.csv"), T = file.path(d, "to.csv"))
  res <- vordex_chain(data.frame(from = "F", to = "T"), forms = forms, cov = si, methods = c("sl", "hb"), se = "delta")
  expect_identical(as_document(res)$forms, expected$forms)
  # A file's parameterisation is the call's.
  files <- list(F = file.path(d, "from-cov-si.csv"), T = file.path(d, "to-cov-si.csv"))
  res <- vordex_chain(data.frame(from = "F", to = "T"), forms = forms, cov = files, cov_param = "slope-intercept",
                      methods = c("sl", "hb"), se = "delta")
  expect_identical(as_document(res)$forms, expected$forms)
  mixed <- list(F = si$F, T = cov_matrix(file.path(d, "to-cov.csv")))
  expect_error(vordex_chain(data.frame(from = "F", to = "T"), forms = forms, cov = mixed, se = "delta"),
               "plan row 1 links F and T, whose covariances are on different parameterisations", fixed = TRUE)
  expect_error(vordex_chain(data.frame(from = "F", to = "T"), forms = forms, cov = list(X = si$F), se = "delta"),
               "cov names form X, which no plan row links", fixed = TRUE)
})
