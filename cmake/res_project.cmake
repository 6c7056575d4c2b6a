pw_embed_file(data/sql/project_create.sql pw_project_create_sql ZLIB)
pw_embed_file(data/sql/project_upgrade.sql pw_project_upgrade_sql ZLIB)
