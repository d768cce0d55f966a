# vordex_chain() against the vordex binary on the bundled forms: the same numbers, bit for bit.

triangle <- function(file = "plan.csv") system.file("extdata", "triangle", file, package = "vordex")

# The triangle's plan as a data frame, its forms as data frames in place of its file names.
triangle_frames <- function() {
  plan <- utils::read.csv(triangle(), colClasses = "character")
  plan$from_file <- plan$to_file <- NULL
  forms <- lapply(c(X = "x.csv", Y = "y.csv", Z = "z.csv"), function(f) utils::read.csv(triangle(f)))
  list(plan = plan, forms = forms)
}

as_json <- as_document

# Each case: the R arguments beyond the plan, and the same options on the command line.
chain_cases <- list(
  list(name = "every method, the shortest paths", r = list(model = "3pl"), cli = c("--model", "3pl")),
  list(name = "base X, averaged paths, symmetric criteria, bootstrap errors",
       r = list(model = "3pl", base = "X", paths = "average", methods = c("hb", "sl"), symmetric = TRUE,
                se = "bootstrap", bootstrap = 20, seed = 5),
       cli = c("--model", "3pl", "--base", "X", "--paths", "average", "--method", "hb,sl", "--symmetric",
               "--se", "bootstrap", "--bootstrap", "20", "--seed", "5")),
  list(name = "a link method and both simultaneous fits, bootstrap errors",
       r = list(model = "3pl", methods = c("sl", "haberman", "haberman-robust"), se = "bootstrap", bootstrap = 20, seed = 3),
       cli = c("--model", "3pl", "--method", "sl,haberman,haberman-robust", "--se", "bootstrap", "--bootstrap", "20",
               "--seed", "3")),
  list(name = "the simultaneous fit alone, jackknife errors, base Y",
       r = list(model = "3pl", methods = "haberman", se = "jackknife", base = "Y"),
       cli = c("--model", "3pl", "--method", "haberman", "--se", "jackknife", "--base", "Y")),
  list(name = "moment methods, jackknife errors, a grid of its own",
       r = list(model = "3pl", methods = c("mm", "ms"), se = "jackknife", weights = "normal", points = 31, range = c(-3, 3)),
       cli = c("--model", "3pl", "--method", "mm,ms", "--se", "jackknife", "--weights", "normal", "--points", "31",
               "--range", "-3:3"))
)

for (case in chain_cases) {
  test_that(paste("links, forms, paths and fits equal the command's:", case$name), {
    rows <- tempfile(fileext = ".csv")
    on.exit(unlink(rows))
    cli <- run_binary(c(triangle(), case$cli, "--json", "-", "--csv", rows), "chain")
    expect_equal(cli$status, 0)
    expected <- vordex:::parse_chain_json(cli$out)

    # The package's reader against another writer of the same constants: the command's CSV rows.
    csv <- vordex:::read_items(rows)
    expect_identical(csv$form, expected$forms$form)
    expect_identical(csv$A, expected$forms$A)
    expect_identical(csv$K, expected$forms$K)
    expect_identical(csv$se_A, expected$forms$se_A)
    expect_identical(csv$se_K, expected$forms$se_K)
    expect_identical(nrow(expected$all_paths), as.integer(sum(csv$paths, na.rm = TRUE)))

    by_file <- do.call(vordex_chain, c(list(triangle()), case$r))
    expect_s3_class(by_file, "vordex_chain")
    expect_identical(as_json(by_file), expected)
    table <- run_binary(c(triangle(), case$cli), "chain")
    expect_identical(capture.output(print(by_file)), strsplit(table$out, "\n")[[1]])

    frames <- triangle_frames()
    by_frame <- do.call(vordex_chain, c(list(frames$plan, forms = frames$forms), case$r))
    expect_identical(as_json(by_frame), expected)
    expect_match(attr(by_frame, "table"), "^Chain plan \\(data frame\\): 3 forms, 3 links")
  })
}

test_that("the simultaneous fits carry their standard errors and replicate counts", {
  res <- vordex_chain(triangle(), model = "3pl", methods = c("haberman", "haberman-robust"), se = "bootstrap",
                      bootstrap = 20, seed = 3)
  expect_identical(nrow(res$forms), 6L)
  base <- res$forms$form == "Z"
  expect_identical(res$forms$se_A[base], c(0, 0))
  expect_true(all(is.finite(res$forms$se_A[!base]) & res$forms$se_A[!base] > 0))
  expect_true(all(is.finite(res$forms$se_K[!base]) & res$forms$se_K[!base] > 0))
  expect_identical(res$forms$replicates, rep(20L, 6))
  expect_identical(res$forms$replicates_failed, rep(0L, 6))
})

test_that("a data frame plan over the KB04 forms: the same constants and items as a plan file", {
  dir <- tempfile("chain-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  plan <- data.frame(from = "X", to = "Y", from_file = kb04("x"), to_file = kb04("y"),
                     anchors = "3,6,9,12,15,18,21,24,27,30,33,36")
  vordex:::write_items_csv(plan, file.path(dir, "plan.csv"))
  cli <- run_binary(c(file.path(dir, "plan.csv"), "--model", "3pl", "--method", "sl,hb", "--out-method", "hb",
                      "--json", "-", "--out-dir", file.path(dir, "out")), "chain")
  expect_equal(cli$status, 0)
  expected <- vordex:::parse_chain_json(cli$out)
  expected_items <- list(X = vordex:::read_items(file.path(dir, "out", "X.csv")),
                         Y = vordex:::read_items(file.path(dir, "out", "Y.csv")))
  x <- kb04_frame("x")
  hb <- expected$forms[expected$forms$form == "X" & expected$forms$method == "hb", ]
  expect_identical(expected_items$X$b, hb$A * x$b + hb$K)

  runs <- list(
    vordex_chain(plan, model = "3pl", methods = c("sl", "hb"), out_method = "hb", items = TRUE),
    vordex_chain(plan[c("from", "to", "anchors")], forms = list(X = x, Y = kb04_frame("y")), model = "3pl",
                 methods = c("sl", "hb"), out_method = "hb", items = TRUE),
    vordex_chain(plan[c("from", "to", "anchors")], forms = list(X = kb04("x"), Y = kb04("y")), model = "3pl",
                 methods = c("sl", "hb"), out_method = "hb", items = TRUE))
  for (res in runs) {
    expect_identical(as_json(res), expected)
    expect_identical(res$items, expected_items)
  }
  # The forms' constants are the link's own: vordex link on the same files.
  link <- vordex_link(kb04("x"), kb04("y"), model = "3pl", anchors = kb04_anchors, methods = "sl")
  expect_identical(expected$forms$A[expected$forms$form == "X" & expected$forms$method == "sl"], link$results$A)
})

test_that("a data frame plan's file names are read from the working directory", {
  expected <- as_json(vordex_chain(triangle(), model = "3pl", methods = "sl"))
  plan <- utils::read.csv(triangle(), colClasses = "character")
  old <- setwd(dirname(triangle()))
  on.exit(setwd(old))
  expect_identical(as_json(vordex_chain(plan, model = "3pl", methods = "sl")), expected)
  plan$from_file[plan$from == "X"] <- NA
  expect_identical(as_json(vordex_chain(plan, forms = list(X = "x.csv"), model = "3pl", methods = "sl")), expected)
})

test_that("a link that does not converge comes back with its figures and the engine's warning", {
  plan <- data.frame(from = "X", to = "Y", anchors = "3")
  forms <- list(X = kb04_frame("x"), Y = kb04_frame("y"))
  expect_warning(res <- vordex_chain(plan, forms = forms, model = "3pl", methods = c("ms", "sl")),
                 "vordex chain: warning: plan (data frame):2: row 1: MS did not converge", fixed = TRUE)
  expect_identical(res$links$converged, c(FALSE, TRUE))
  expect_true(is.na(res$forms$A[res$forms$method == "ms" & res$forms$form == "X"]))
})

# Each case: plan rows (written to a plan file beside copies of the triangle's forms), the R
# arguments beyond the plan, and the command line's options.
bad_chain <- list(
  list(plan = c("from,to,from_file,to_file", "X,X,x.csv,x.csv"), r = list(model = "3pl"), cli = c("--model", "3pl")),
  list(plan = c("from,to,from_file,to_file,colour", "X,Y,x.csv,y.csv,red"), r = list(model = "3pl"), cli = c("--model", "3pl")),
  list(plan = c("from,to,from_file,to_file,method", "X,Y,x.csv,y.csv,sl"), r = list(model = "3pl"), cli = c("--model", "3pl")),
  list(plan = c("from,to,from_file,to_file", "X,Y,x.csv,none.csv"), r = list(model = "3pl"), cli = c("--model", "3pl")),
  list(plan = c("from,to,from_file,to_file", "X,Y,x.csv,y.csv"), r = list(model = "3pl", base = "Q"),
       cli = c("--model", "3pl", "--base", "Q")),
  list(plan = c("from,to,from_file,to_file", "X,Y,x.csv,y.csv"), r = list(model = "3pl", paths = "longest"),
       cli = c("--model", "3pl", "--paths", "longest")),
  list(plan = c("from,to,from_file,to_file,anchors,to_anchors", "X,Y,x.csv,y.csv,\"1,2\",\"1,2\""),
       r = list(model = "3pl", methods = "haberman", se = "jackknife"),
       cli = c("--model", "3pl", "--method", "haberman", "--se", "jackknife")),
  list(plan = c("from,to,from_file,to_file", "X,Y,x.csv,y.csv"), r = list(model = "3pl", out_method = "sl"),
       cli = c("--model", "3pl", "--out-method", "sl")),
  list(plan = c("from,to,from_file,to_file", "X,Y,x.csv,y.csv"), r = list(model = "4pl"), cli = c("--model", "4pl"))
)

test_that("bad plans and options give an R error with the engine's own message", {
  dir <- tempfile("chain-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file.copy(triangle(c("x.csv", "y.csv", "z.csv")), dir)
  plan <- file.path(dir, "plan.csv")
  for (case in bad_chain) {
    writeLines(case$plan, plan)
    cli <- run_binary(c(plan, case$cli), "chain")
    expect_true(cli$status != 0)
    expect_true(nzchar(cli$err))
    expect_error(do.call(vordex_chain, c(list(plan), case$r)), cli$err, fixed = TRUE, info = case$plan[2])
  }
})

test_that("a bad cell of a form's data frame is named as that form's", {
  frames <- triangle_frames()
  frames$forms$Y$b[2] <- NA
  expect_error(vordex_chain(frames$plan, forms = frames$forms, model = "3pl"), "Y (data frame):3: column 3 (b): the cell is empty",
               fixed = TRUE)
})

test_that("no input takes the session down: odd inputs are R errors", {
  frames <- triangle_frames()
  odd <- list(
    list(plan = NULL),
    list(plan = 1),
    list(plan = NA_character_),
    list(plan = data.frame()),
    list(plan = frames$plan[0, ]),
    list(plan = frames$plan, forms = unname(frames$forms)),
    list(plan = frames$plan, forms = list(X = 1, Y = frames$forms$Y, Z = frames$forms$Z)),
    list(plan = frames$plan, forms = list(X = NULL)),
    list(plan = triangle(), forms = frames$forms),
    list(plan = frames$plan, forms = frames$forms, json = "x.json"),
    list(plan = frames$plan, forms = frames$forms, out_dir = tempdir()),
    list(plan = frames$plan, forms = frames$forms, items = NA),
    list(plan = frames$plan, forms = frames$forms, range = "x")
  )
  for (args in odd) expect_error(do.call(vordex_chain, c(args, list(model = "3pl"))))
  # The engine is still there afterwards.
  expect_s3_class(vordex_chain(frames$plan, forms = frames$forms, model = "3pl", methods = "mm"), "vordex_chain")
})
