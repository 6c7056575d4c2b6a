pw_embed_file(output/templates/report.html pw_report_template_html ZLIB)
